// The package's release history says what the application's What's new list says: the
// AppStream metadata's releases and the Debian changelog's entries list the same versions,
// newest first, each with the same changes in English.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import { CHANGES } from '../../web/src/features/whats-new/changelog.ts';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const packaging = join(root, 'packaging');
const whatsNew = CHANGES.map((group) => ({ version: group.version, changes: group.changes.map((c) => c.en) }));

const unescapeXml = (text) =>
  text.replaceAll('&lt;', '<').replaceAll('&gt;', '>').replaceAll('&quot;', '"').replaceAll('&apos;', "'").replaceAll('&amp;', '&');

test("the metadata lists the releases of What's new, each dated, with its changes", () => {
  const xml = readFileSync(join(packaging, 'app.glimmerdeck.desktop.metainfo.xml'), 'utf8');
  const releases = [...xml.matchAll(/<release version="([^"]+)" date="(\d{4}-\d{2}-\d{2})">([\s\S]*?)<\/release>/g)];
  assert.equal(releases.length, (xml.match(/<release /g) ?? []).length, 'every release has a version and a date');
  const listed = releases.map(([, version, , body]) => ({
    version,
    changes: [...body.matchAll(/<li>([\s\S]*?)<\/li>/g)].map(([, li]) => unescapeXml(li.trim())),
  }));
  assert.deepEqual(listed, whatsNew);
  const dates = releases.map(([, , date]) => date);
  assert.deepEqual(dates, [...dates].sort().reverse(), 'newest release first');
});

test("the Debian changelog has an entry per release of What's new, with its changes", () => {
  // dpkg's own reader, one entry per version.
  const parsed = spawnSync('dpkg-parsechangelog', ['-l', join(packaging, 'changelog'), '--all', '-S', 'Changes'], {
    encoding: 'utf8',
  });
  assert.equal(parsed.status, 0, parsed.stderr);
  const entries = parsed.stdout
    .split(/^glimmerdeck \(/m)
    .slice(1)
    .map((entry) => {
      const version = entry.slice(0, entry.indexOf(')'));
      // Items start with "  * "; their continuation lines are indented further; "." stands for
      // an empty line.
      const changes = entry
        .split('\n')
        .slice(1)
        .filter((line) => line !== '.')
        .join('\n')
        .split(/^ {2}\* /m)
        .slice(1)
        .map((item) => item.replace(/\s+/g, ' ').trim());
      return { version, changes };
    });
  assert.deepEqual(entries, whatsNew);
});

// The installed desktop entry opens glimmerdeck: links through both roads a browser may take:
// xdg-open's generic fallback (no desktop environment) and GIO (`gio open`).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

const script = join(dirname(fileURLToPath(import.meta.url)), '../../scripts/install-desktop.sh');
const haveTools = ['xdg-open', 'gio', 'xdg-mime'].every(
  (tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0);

async function waitForLines(file, count) {
  for (let i = 0; i < 100; i++) {
    if (existsSync(file)) {
      const lines = readFileSync(file, 'utf8').split('\n').filter(Boolean);
      if (lines.length >= count) return lines;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
}

// The folder that holds the stand-in program, by the characters its path contains.
const folders = [
  ['plain', 'bin'],
  ['a space', 'my apps'],
  ['quote and dollar', `it's $here`],
];

for (const [what, folder] of folders) {
  test(`xdg-open and gio open reach the program (${what} in its path)`, { skip: !haveTools }, async () => {
    const root = mkdtempSync(join(tmpdir(), 'gd-desktop-'));
    try {
      const log = join(root, 'args.log');
      const binDir = join(root, folder);
      mkdirSync(binDir, { recursive: true });
      const program = join(binDir, 'glimmerdeck');
      writeFileSync(program, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${log}'; done\n`, { mode: 0o755 });
      const env = {
        PATH: process.env.PATH,
        HOME: join(root, 'home'),
        XDG_DATA_HOME: join(root, 'data'),
        XDG_CONFIG_HOME: join(root, 'config'),
        // xdg-open's generic fallback asks for a display but does not open it.
        DISPLAY: ':0',
        // No browser to fall back on: a link the entry cannot take fails instead.
        BROWSER: 'false',
      };
      mkdirSync(env.HOME, { recursive: true });
      execFileSync('bash', [script, program], { env, stdio: 'pipe' });

      const links = ['glimmerdeck://auth?apiKey=gd_one&email=a%40b.c', 'glimmerdeck://auth?apiKey=gd_two'];
      const xdg = spawnSync('xdg-open', [links[0]], { env, encoding: 'utf8' });
      assert.equal(xdg.status, 0, xdg.stderr);
      assert.deepEqual(await waitForLines(log, 1), [links[0]]);
      const gio = spawnSync('gio', ['open', links[1]], { env, encoding: 'utf8' });
      assert.equal(gio.status, 0, gio.stderr);
      assert.deepEqual(await waitForLines(log, 2), links);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });
}

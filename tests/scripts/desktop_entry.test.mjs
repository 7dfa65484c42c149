// The installed desktop entry opens glimmerdeck: links through both roads a browser may take:
// xdg-open's generic fallback (no desktop environment) and GIO (`gio open`), wherever the
// program and the data folder lie; removing it leaves no handler behind.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

const script = join(dirname(fileURLToPath(import.meta.url)), '../../scripts/install-desktop.sh');
const haveTools = ['xdg-open', 'gio', 'xdg-mime'].every((tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0);

// Waits for the lines a launched stand-in writes; the limit only guards against a hang, scaled
// by GD_TEST_TIME_SCALE as every limit of the tests.
async function waitForLines(file, count) {
  const end = Date.now() + 120000 * (Number(process.env.GD_TEST_TIME_SCALE) || 1);
  while (Date.now() < end) {
    if (existsSync(file)) {
      const lines = readFileSync(file, 'utf8').split('\n').filter(Boolean);
      if (lines.length >= count) return lines;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
}

// Where the stand-in program and the data folder lie, by the characters their paths contain,
// and whether xdg-open's generic fallback can reach the entry at all: it splits the list of data
// folders at white space before it looks for entries, so an entry in a data folder whose path
// holds a space is never found by it, whatever its Exec= says (the script warns).
const cases = [
  { what: 'plain paths', bin: 'bin', data: 'data', xdg: true },
  { what: "a space in the program's path", bin: 'my apps', data: 'data', xdg: true },
  { what: "quote and dollar in the program's path", bin: `it's $here`, data: 'data', xdg: true },
  // The launcher link cannot go under the data folder: it goes to ~/.local/bin.
  { what: "quote and dollar in the data folder's path", bin: 'my apps', data: `it's$data`, xdg: true },
  { what: "a space in the data folder's path", bin: 'my apps', data: 'my data', xdg: false },
  // A program of the user's own in ~/.local/bin is left alone; the entry quotes the path.
  { what: "the user's own ~/.local/bin/glimmerdeck", bin: 'my apps', data: `it's$data`, xdg: false, own: true },
];

for (const { what, bin, data, xdg, own } of cases) {
  test(`gio open${xdg ? ' and xdg-open' : ''} reach the program (${what})`, { skip: !haveTools }, async () => {
    const root = mkdtempSync(join(tmpdir(), 'gd-desktop-'));
    try {
      const log = join(root, 'args.log');
      const binDir = join(root, bin);
      mkdirSync(binDir, { recursive: true });
      const program = join(binDir, 'glimmerdeck');
      writeFileSync(program, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${log}'; done\n`, { mode: 0o755 });
      const env = {
        PATH: process.env.PATH,
        HOME: join(root, 'home'),
        XDG_DATA_HOME: join(root, data),
        XDG_CONFIG_HOME: join(root, 'config'),
        // xdg-open's generic fallback asks for a display but does not open it.
        DISPLAY: ':0',
        // No browser to fall back on: a link the entry cannot take fails instead.
        BROWSER: 'false',
      };
      mkdirSync(env.HOME, { recursive: true });
      const ownProgram = join(env.HOME, '.local', 'bin', 'glimmerdeck');
      if (own) {
        mkdirSync(dirname(ownProgram), { recursive: true });
        writeFileSync(ownProgram, '#!/bin/sh\nexit 7\n', { mode: 0o755 });
      }
      const installed = spawnSync('bash', [script, program], { env, encoding: 'utf8' });
      assert.equal(installed.status, 0, installed.stderr);
      const entry = readFileSync(join(env.XDG_DATA_HOME, 'applications', 'app.glimmerdeck.desktop.desktop'), 'utf8');
      const execLine = entry.split('\n').find((l) => l.startsWith('Exec='));
      if (own) {
        assert.equal(readFileSync(ownProgram, 'utf8'), '#!/bin/sh\nexit 7\n');
        assert.match(execLine, /^Exec="/);
      } else {
        assert.match(execLine, /^Exec=[A-Za-z0-9/._+-]+ %u$/, 'a path that needs no quoting');
      }
      if (!xdg) assert.match(installed.stderr, /xdg-open without a desktop environment/);

      const links = ['glimmerdeck://auth?apiKey=gd_one&email=a%40b.c', 'glimmerdeck://auth?apiKey=gd_two'];
      const gio = spawnSync('gio', ['open', links[0]], { env, encoding: 'utf8' });
      assert.equal(gio.status, 0, gio.stderr);
      assert.deepEqual(await waitForLines(log, 1), [links[0]]);
      if (xdg) {
        const opened = spawnSync('xdg-open', [links[1]], { env, encoding: 'utf8' });
        assert.equal(opened.status, 0, opened.stderr);
        assert.deepEqual(await waitForLines(log, 2), links);
      }

      // Undone: the entry and a launcher link of ours are gone, a program of the user's stays,
      // and the links reach nothing (no system entry is looked at).
      const removed = spawnSync('bash', [script, '--remove'], { env, encoding: 'utf8' });
      assert.equal(removed.status, 0, removed.stderr);
      assert.equal(existsSync(join(env.XDG_DATA_HOME, 'applications', 'app.glimmerdeck.desktop.desktop')), false);
      assert.equal(existsSync(join(env.XDG_DATA_HOME, 'glimmerdeck-launcher')), false);
      if (own) assert.equal(readFileSync(ownProgram, 'utf8'), '#!/bin/sh\nexit 7\n');
      else assert.equal(existsSync(ownProgram), false);
      const isolated = { ...env, XDG_DATA_DIRS: join(root, 'no-system-data') };
      const after = spawnSync('gio', ['open', links[0]], { env: isolated, encoding: 'utf8' });
      assert.notEqual(after.status, 0, 'no handler once the entry is removed');
      assert.equal(readFileSync(log, 'utf8').split('\n').filter(Boolean).length, xdg ? 2 : 1);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });
}

// scripts/install-desktop.sh keeps the handler of glimmerdeck: links the user had chosen and puts
// it back on --remove, leaving the rest of ~/.config/mimeapps.list as it was; a handler chosen
// after the install stays. Each case runs in a temporary home.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

const script = join(dirname(fileURLToPath(import.meta.url)), '../../scripts/install-desktop.sh');
const ours = 'app.glimmerdeck.desktop.desktop';
const haveXdgMime = spawnSync('sh', ['-c', 'command -v xdg-mime']).status === 0;

const others = '[Added Associations]\ntext/html=firefox.desktop;\n';
const cases = [
  {
    what: 'a handler chosen before comes back',
    before: `[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/glimmerdeck=other.desktop\nimage/png=eog.desktop\n\n${others}`,
    after: (text) => text,
  },
  {
    what: 'with no handler before, none is left',
    before: `[Default Applications]\ntext/html=firefox.desktop\n\n${others}`,
    after: (text) => text,
  },
  {
    what: 'with no mimeapps.list before, no handler is left',
    before: null,
    after: (text) => text.replace(/^x-scheme-handler\/glimmerdeck=.*\n/m, ''),
  },
  {
    what: 'a second install keeps the first handler',
    before: '[Default Applications]\nx-scheme-handler/glimmerdeck=other.desktop\n',
    installs: 2,
    after: (text) => text,
  },
  {
    what: 'a handler the user chose after the install stays',
    before: '[Default Applications]\nx-scheme-handler/glimmerdeck=other.desktop\n',
    between: (text) => text.replace(`x-scheme-handler/glimmerdeck=${ours}`, 'x-scheme-handler/glimmerdeck=third.desktop'),
    after: () => '[Default Applications]\nx-scheme-handler/glimmerdeck=third.desktop\n',
  },
  {
    // GIO records a default in [Added Associations] too; our entry leaves that list, the
    // user's other entries stay.
    what: 'our entry leaves the added associations',
    before:
      '[Default Applications]\nx-scheme-handler/glimmerdeck=other.desktop\n\n[Added Associations]\nx-scheme-handler/glimmerdeck=other.desktop;\n',
    between: (text) => text.replace('x-scheme-handler/glimmerdeck=other.desktop;', `x-scheme-handler/glimmerdeck=${ours};other.desktop;`),
    after: (text) => text,
  },
];

for (const { what, before, installs = 1, between, after } of cases) {
  test(`install-desktop.sh --remove: ${what}`, { skip: !haveXdgMime }, () => {
    const root = mkdtempSync(join(tmpdir(), 'gd-handler-'));
    try {
      const env = {
        PATH: process.env.PATH,
        HOME: join(root, 'home'),
        XDG_DATA_HOME: join(root, 'home', '.local', 'share'),
        XDG_CONFIG_HOME: join(root, 'home', '.config'),
        // No desktop environment: xdg-mime writes the user's mimeapps.list itself.
        XDG_CURRENT_DESKTOP: '',
      };
      mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
      const list = join(env.XDG_CONFIG_HOME, 'mimeapps.list');
      if (before !== null) writeFileSync(list, before);
      const program = join(root, 'bin', 'glimmerdeck');
      mkdirSync(dirname(program), { recursive: true });
      writeFileSync(program, '#!/bin/sh\nexit 0\n', { mode: 0o755 });
      const run = (...args) => {
        const result = spawnSync('bash', [script, ...args], { env, encoding: 'utf8' });
        assert.equal(result.status, 0, result.stderr);
        return result;
      };
      const query = () =>
        spawnSync('xdg-mime', ['query', 'default', 'x-scheme-handler/glimmerdeck'], { env, encoding: 'utf8' }).stdout.trim();

      for (let i = 0; i < installs; i++) run(program);
      assert.equal(query(), ours, 'the install makes our entry the handler');
      const installed = readFileSync(list, 'utf8');
      if (between) writeFileSync(list, between(readFileSync(list, 'utf8')));

      run('--remove');
      const removed = readFileSync(list, 'utf8');
      assert.equal(removed, before === null ? after(installed) : after(before));
      assert.doesNotMatch(removed, new RegExp(ours.replaceAll('.', '\\.')));
      assert.equal(existsSync(join(env.XDG_DATA_HOME, 'glimmerdeck-launcher')), false, 'nothing of ours is left');
      assert.notEqual(query(), ours);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });
}

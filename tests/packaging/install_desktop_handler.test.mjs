// scripts/install-desktop.sh keeps the handler of glimmerdeck: links the user had chosen and puts
// it back on --remove, leaving the rest of ~/.config/mimeapps.list as it was; a handler chosen
// after the install stays. A list that is a link stays a link, its file changed; what the install
// created (the list, its section, folders) goes again. The list's file keeps its mode and every
// byte but the handler's line: its blank lines, its end without a final newline, the spacing of
// the user's handler line. Each case runs in a temporary home.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  chmodSync,
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

const script = join(dirname(fileURLToPath(import.meta.url)), '../../scripts/install-desktop.sh');
const ours = 'app.glimmerdeck.desktop.desktop';
const haveXdgMime = spawnSync('sh', ['-c', 'command -v xdg-mime']).status === 0;

const others = '[Added Associations]\ntext/html=firefox.desktop;\n';
const handler = `x-scheme-handler/glimmerdeck=${ours}`;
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
    what: 'with no mimeapps.list before, none is left',
    before: null,
  },
  {
    what: 'a [Default Applications] section the install added goes again',
    before: others,
    after: (text) => text,
  },
  {
    what: 'a list that is a link into a dotfiles folder stays a link',
    before: `[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/glimmerdeck=other.desktop\n\n${others}`,
    linked: true,
    after: (text) => text,
  },
  {
    what: 'a linked list without our section gets it and loses it again',
    before: others,
    linked: true,
    after: (text) => text,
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
  // A list of the user's own, linked from a dotfiles folder and readable by its owner alone:
  // the install changes the handler's line and nothing else, the removal gives back every byte.
  {
    what: 'a private linked list with a spaced handler line and blank lines at its end',
    before: `\n[Default Applications]\n  x-scheme-handler/glimmerdeck = other.desktop\t\ntext/html=firefox.desktop\n\n${others}\n\n`,
    linked: true,
    mode: 0o600,
    installed: (text) => text.replace('  x-scheme-handler/glimmerdeck = other.desktop\t', handler),
    after: (text) => text,
  },
  {
    what: 'a private linked list without a final newline, the handler added to its last section',
    before: `${others}\n[Default Applications]\ntext/html=firefox.desktop`,
    linked: true,
    mode: 0o600,
    installed: (text) => `${text}\n${handler}`,
    after: (text) => text,
  },
  {
    what: 'a list without a final newline gets our section at its end and loses it again',
    before: '[Added Associations]\ntext/html=firefox.desktop;',
    mode: 0o640,
    installed: (text) => `${text}\n\n[Default Applications]\n${handler}`,
    after: (text) => text,
  },
  {
    what: 'a list with blank lines at its end gets our section after them and loses it again',
    before: `${others}\n \n`,
    linked: true,
    installed: (text) => `${text}[Default Applications]\n${handler}\n`,
    after: (text) => text,
  },
];

// Every path under a folder, for comparing a home before and after.
function listTree(dir, prefix = '') {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(prefix, entry.name);
    return entry.isDirectory() ? [path, ...listTree(join(dir, entry.name), path)] : [path];
  });
}

for (const { what, before, installs = 1, between, installed, after, linked, mode } of cases) {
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
      // The file that holds the list: the list itself, or the dotfiles' file it links to.
      const file = linked ? join(root, 'dotfiles', 'mimeapps.list') : list;
      if (linked) {
        mkdirSync(dirname(file), { recursive: true });
        symlinkSync('../../dotfiles/mimeapps.list', list);
      }
      if (before !== null) writeFileSync(file, before);
      if (mode !== undefined) chmodSync(file, mode);
      const modeOf = () => statSync(file).mode & 0o777;
      const homeBefore = listTree(env.HOME);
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
      if (linked) assert.ok(lstatSync(list).isSymbolicLink(), 'the install keeps the link');
      if (installed) assert.equal(readFileSync(file, 'utf8'), installed(before), 'the install changes only the handler');
      if (mode !== undefined) assert.equal(modeOf(), mode, 'the install keeps the mode of the list');
      if (between) writeFileSync(file, between(readFileSync(file, 'utf8')));

      run('--remove');
      if (linked) assert.ok(lstatSync(list).isSymbolicLink(), 'the removal keeps the link');
      if (before === null) {
        assert.equal(existsSync(list), false, 'the list the install created is gone');
      } else {
        const removed = readFileSync(file, 'utf8');
        assert.equal(removed, after(before));
        if (mode !== undefined) assert.equal(modeOf(), mode, 'the removal keeps the mode of the list');
        assert.doesNotMatch(removed, new RegExp(ours.replaceAll('.', '\\.')));
      }
      assert.equal(existsSync(join(env.XDG_DATA_HOME, 'glimmerdeck-launcher')), false, 'nothing of ours is left');
      if (!between) assert.deepEqual(listTree(env.HOME), homeBefore, 'no file or folder of the install is left');
      assert.notEqual(query(), ours);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });
}

// glimmerdeck-sfx: the user's sound-effects library (downloaded pack and own sounds) for the agent.
import {
  closeSync,
  constants,
  existsSync,
  fstatSync,
  lstatSync,
  mkdirSync,
  openSync,
  readFileSync,
  readSync,
  readlinkSync,
  realpathSync,
  renameSync,
  unlinkSync,
  writeSync,
} from 'node:fs';
import { randomBytes } from 'node:crypto';
import { basename, dirname, extname, isAbsolute, join, relative, resolve, sep } from 'node:path';

const NO_SOUNDS =
  'There are no sound effects yet. Tell the user to download them or add their own in ' +
  'Settings > Sound effects and ask again, and make the video without sound effects for now.';
const ADD_USAGE = 'Usage: glimmerdeck-sfx add <id> [--out assets/sfx/<file>]';
const PROJECT_FILE =
  "--out must not replace the project's own files (.glimmerdeck/, CLAUDE.md, AGENTS.md, " +
  'hyperframes.json, HTML, CSS or JavaScript). Use a path under assets/sfx/.';

// The project's files that a sound must never be copied over: its hidden folder and standard
// files at the top, and the composition's HTML, CSS and JavaScript anywhere.
const STANDARD_FILES = new Set(['claude.md', 'agents.md', 'hyperframes.json']);
const CODE_EXTENSIONS = new Set(['.html', '.htm', '.css', '.js', '.mjs', '.cjs']);

const USAGE = `glimmerdeck-sfx: sound effects the user downloaded or added (category Custom).

Usage:
  glimmerdeck-sfx list [--category <name>] [--search <text>]
      Lists id, category, length in seconds and name.
  glimmerdeck-sfx add <id> [--out assets/sfx/<file>]
      Copies a sound effect into the project, by default to assets/sfx/ under its file name,
      and prints the path and its length in seconds.
`;

// A failure the tool reports on standard error with its exit code.
class ToolError extends Error {
  constructor(message, code = 1) {
    super(message);
    this.code = code;
  }
}

// A clip's file name as the application's manifest reader accepts it before joining it to a
// folder: 1 to 119 ASCII letters, digits, '-', '_' and '.', not starting with '.'.
const SAFE_FILE_NAME = /^[A-Za-z0-9_-][A-Za-z0-9_.-]{0,118}$/;

// The clips of one folder's manifest whose file names are safe and whose files exist; nothing
// when the manifest is unusable.
function folderClips(folder) {
  if (!folder) return [];
  const manifest = join(folder, 'manifest.json');
  if (!existsSync(manifest)) return [];
  try {
    const files = JSON.parse(readFileSync(manifest, 'utf8')).files;
    if (!Array.isArray(files)) return [];
    const clips = [];
    for (const entry of files) {
      if (typeof entry?.file !== 'string' || entry.file === '') return [];
      if (SAFE_FILE_NAME.test(entry.file) && existsSync(join(folder, entry.file))) {
        clips.push({ ...entry, folder });
      }
    }
    return clips;
  } catch {
    return [];
  }
}

// Whether a path relative to the project names one of the project's own files.
function isProjectFile(shown) {
  const parts = shown.split(sep);
  if (parts[0].toLowerCase() === '.glimmerdeck') return true;
  if (parts.length === 1 && STANDARD_FILES.has(parts[0].toLowerCase())) return true;
  return CODE_EXTENSIONS.has(extname(shown).toLowerCase());
}

// The path with every link resolved, as far as it exists: a link named like a sound may point
// at the composition, also a link whose target does not exist yet.
function resolveLinks(target) {
  const rest = [];
  let dir = target;
  let hops = 0;
  for (;;) {
    try {
      return join(realpathSync(dir), ...rest);
    } catch {
      let link;
      try {
        link = lstatSync(dir).isSymbolicLink() ? readlinkSync(dir) : undefined;
      } catch {
        // Nothing there yet: the part is kept as it is written.
      }
      if (link !== undefined && hops++ < 40) {
        dir = resolve(dirname(dir), link);
        continue;
      }
      if (dirname(dir) === dir) break;
      rest.unshift(basename(dir));
      dir = dirname(dir);
    }
  }
  return join(dir, ...rest);
}

// Writing inside the project without following any link, as the application writes there: each
// folder on the way is opened without following a link and the next name is looked up in the
// open folder (through the kernel's name for it, /proc/self/fd/N), so a link swapped in
// between two steps leads nowhere. The sound goes to a new file beside the target, created only
// where nothing stands, and is then renamed over the target: a link or a second name (hard
// link) at the target is replaced, never written through.
const { O_RDONLY, O_WRONLY, O_CREAT, O_EXCL, O_NOFOLLOW, O_NONBLOCK, O_DIRECTORY } = constants;

const inFolder = (fd, name) => `/proc/self/fd/${fd}/${name}`;

function writeError(shown, error) {
  const reasons = {
    ELOOP: 'a link is in the way, and links inside a project are not followed',
    ENOTDIR: 'a file stands where a folder should be',
    EISDIR: 'a folder stands there',
    EACCES: 'permission denied',
    EPERM: 'permission denied',
    ENOSPC: 'the disk is full',
    EROFS: 'the file system is read-only',
  };
  return new ToolError(`Could not write ${shown}: ${reasons[error.code] ?? error.code ?? error.message}.`);
}

// Whether the entry `name` of the open folder is a link.
function isLink(fd, name) {
  try {
    return lstatSync(inFolder(fd, name)).isSymbolicLink();
  } catch {
    return false;
  }
}

// Opens (creating it when missing) the folder `name` inside the open folder `fd`.
function openFolder(fd, name) {
  const path = inFolder(fd, name);
  try {
    return openSync(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  } catch (error) {
    if (error.code !== 'ENOENT') {
      if (error.code === 'ENOTDIR' && isLink(fd, name)) error.code = 'ELOOP';
      throw error;
    }
  }
  try {
    mkdirSync(path, 0o777);
  } catch (error) {
    if (error.code !== 'EEXIST') throw error;
  }
  try {
    return openSync(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  } catch (error) {
    if (error.code === 'ENOTDIR' && isLink(fd, name)) error.code = 'ELOOP';
    throw error;
  }
}

// Opens a sound of the library for reading: never through a link, and only a regular file (a
// FIFO would block, a device never end), checked on the opened descriptor so that nothing
// swapped in after the listing is read.
function openSound(source, id) {
  const refused = new ToolError(
    `The sound effect "${id}" is not a plain file in the library (a link or something else), ` +
      'so it was not copied. Run `glimmerdeck-sfx list` to see the ids.',
  );
  let fd;
  try {
    fd = openSync(source, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  } catch (error) {
    if (error.code === 'ELOOP') throw refused;
    throw new ToolError(`Could not read the sound effect "${id}": ${error.code ?? error.message}.`);
  }
  if (!fstatSync(fd).isFile()) {
    closeSync(fd);
    throw refused;
  }
  return fd;
}

// Copies the open sound `input` to the path `names` (plain names, relative to the project
// folder).
function copyBeneath(input, names, shown) {
  const opened = [];
  let temp;
  let dir;
  try {
    dir = openSync('.', O_RDONLY | O_DIRECTORY);
    opened.push(dir);
    for (const name of names.slice(0, -1)) {
      dir = openFolder(dir, name);
      opened.push(dir);
    }
    const last = names[names.length - 1];
    let existing;
    try {
      existing = lstatSync(inFolder(dir, last));
    } catch (error) {
      if (error.code !== 'ENOENT') throw error;
    }
    if (existing?.isSymbolicLink()) throw Object.assign(new Error('link'), { code: 'ELOOP' });
    if (existing && !existing.isFile()) throw Object.assign(new Error('folder'), { code: 'EISDIR' });

    temp = inFolder(dir, `.${last}.${randomBytes(6).toString('hex')}.tmp`);
    const out = openSync(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0o666);
    opened.push(out);
    const buffer = Buffer.alloc(64 * 1024);
    for (;;) {
      const n = readSync(input, buffer, 0, buffer.length, null);
      if (n === 0) break;
      for (let at = 0; at < n;) at += writeSync(out, buffer, at, n - at);
    }
    renameSync(temp, inFolder(dir, last));
    temp = undefined;
  } catch (error) {
    throw writeError(shown, error);
  } finally {
    if (temp !== undefined) {
      try {
        unlinkSync(temp);
      } catch {
        // Already gone: the error being thrown is the one to report.
      }
    }
    for (const fd of opened.reverse()) closeSync(fd);
  }
}

// The pack's clips, then the user's own.
function library() {
  const clips = [...folderClips(process.env.GLIMMERDECK_SFX_DIR ?? ''), ...folderClips(process.env.GLIMMERDECK_SFX_CUSTOM_DIR ?? '')];
  if (clips.length === 0) throw new ToolError(NO_SOUNDS, 2);
  return clips;
}

// Takes the first occurrence of an option and its value out of the arguments.
function takeOption(args, name) {
  const at = args.indexOf(name);
  if (at < 0) return undefined;
  const value = args[at + 1];
  if (value === undefined || value === '' || value.startsWith('--')) {
    throw new ToolError(`${name} needs a value.`);
  }
  args.splice(at, 2);
  return value;
}

// The manifest's number in its shortest form (2.5 stays 2.5, 3.0 prints as 3).
function seconds(clip) {
  return `${String(clip.seconds ?? 0)}s`;
}

function text(value) {
  return value === undefined || value === null ? '' : String(value);
}

function list(args) {
  const category = takeOption(args, '--category')?.toLowerCase();
  const search = takeOption(args, '--search')?.toLowerCase();
  const matches = library().filter(
    (clip) =>
      (category === undefined || text(clip.category).toLowerCase() === category) &&
      (search === undefined || text(clip.name).toLowerCase().includes(search) || text(clip.id).includes(search)),
  );
  if (matches.length === 0) {
    throw new ToolError('No sound effect matches. Run `glimmerdeck-sfx list` to see all of them.');
  }
  const lines = matches.map((c) => [text(c.id), text(c.category), seconds(c), text(c.name)].join('\t'));
  process.stdout.write(lines.join('\n') + '\n');
}

function add(args) {
  const out = takeOption(args, '--out');
  const id = args[0];
  if (id === undefined) throw new ToolError(ADD_USAGE);
  const clip = library().find((c) => c.id === id);
  if (!clip) throw new ToolError(`There is no sound effect "${id}". Run \`glimmerdeck-sfx list\` to see the ids.`);
  const cwd = process.cwd();
  const target = resolve(cwd, out ?? join('assets', 'sfx', clip.file));
  const shown = relative(cwd, target);
  if (shown.startsWith('..') || isAbsolute(shown)) throw new ToolError('--out must be inside the project.');
  if (isProjectFile(shown) || isProjectFile(relative(realpathSync(cwd), resolveLinks(target)))) {
    throw new ToolError(PROJECT_FILE);
  }
  const input = openSound(join(clip.folder, clip.file), id);
  try {
    copyBeneath(input, shown.split(sep), shown.split(sep).join('/'));
  } finally {
    closeSync(input);
  }
  process.stdout.write(`${shown.split(sep).join('/')}\t${seconds(clip)}\n`);
}

function main(args) {
  const command = args[0];
  if (command === 'list') return list(args.slice(1));
  if (command === 'add') return add(args.slice(1));
  process.stdout.write(USAGE);
  process.exitCode = command === undefined ? 0 : 1;
}

try {
  main(process.argv.slice(2));
} catch (error) {
  if (!(error instanceof ToolError)) throw error;
  process.stderr.write(error.message + '\n');
  process.exitCode = error.code;
}

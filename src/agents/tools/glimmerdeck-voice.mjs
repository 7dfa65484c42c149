// glimmerdeck-voice: narration for a video, spoken through the vendor service with the user's account.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, basename, relative, resolve, sep } from 'node:path';
import { execFile } from 'node:child_process';

const BUILT_IN_ADDRESS = 'https://glimmerdeck.app';
const HOST = 'glimmerdeck.app';
const MAX_CHARACTERS = 2500;
const MODELS = ['eleven_multilingual_v2', 'eleven_v3', 'eleven_flash_v2_5', 'eleven_turbo_v2_5'];
const DEFAULT_MODEL = MODELS[0];

const NO_ACCOUNT =
  'No Glimmerdeck account is connected, so narration is not available. Tell the user to connect ' +
  'their account in Settings > Account and ask again.';
const ACCOUNT_GONE = 'The Glimmerdeck account is no longer connected. Tell the user to connect it again in ' + 'Settings > Account.';

const USAGE = `glimmerdeck-voice: narration for the video, spoken with the user's Glimmerdeck account.

Usage:
  glimmerdeck-voice voices
      Lists the voices (id, name, accent, gender, age and use) and the models.
  glimmerdeck-voice say --voice <id> --out assets/<name>.mp3 [--model <model>] "<text>"
  glimmerdeck-voice say --voice <id> --out assets/<name>.mp3 [--model <model>] --text-file <file>
      Speaks the text, saves an MP3 in assets/ and prints its length in seconds.
      Up to ${MAX_CHARACTERS} characters per call. The default model is ${DEFAULT_MODEL}.
`;

// A failure the tool reports on standard error with its exit code.
class ToolError extends Error {
  constructor(message, code = 1) {
    super(message);
    this.code = code;
  }
}

function apiBase() {
  const value = process.env.GLIMMERDECK_API_URL;
  const base = value ? value : BUILT_IN_ADDRESS;
  return base.endsWith('/') ? base.slice(0, -1) : base;
}

function apiKey() {
  return process.env.GLIMMERDECK_API_KEY ?? '';
}

// Redirects are followed as fetch follows them, but only within the vendor's own origin: the
// text and the key are never sent on to another host, port or scheme.
const REDIRECT_STATUSES = new Set([301, 302, 303, 307, 308]);
const MAX_REDIRECTS = 20;

// The largest answers read: the voice list and an error's text are small; the speech of the
// longest text allowed is a few megabytes.
const MAX_LIST_BYTES = 4_000_000;
const MAX_ERROR_BYTES = 64_000;
const MAX_AUDIO_BYTES = 64_000_000;

const unreachable = () => new ToolError(`Could not reach ${HOST}. Check the internet connection and try again.`);

// Sends one request and follows its redirects; answers the first response that is not one.
async function send(method, route, body) {
  let url = new URL(apiBase() + route);
  const origin = url.origin;
  let init = { method, headers: { authorization: `Bearer ${apiKey()}` }, redirect: 'manual' };
  if (body !== undefined) {
    init.headers['content-type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  for (let hops = 0; ; hops++) {
    let response;
    try {
      response = await fetch(url, init);
    } catch {
      throw unreachable();
    }
    const location = response.headers.get('location');
    if (!REDIRECT_STATUSES.has(response.status) || location === null) return response;
    await response.body?.cancel();
    let next;
    try {
      next = new URL(location, url);
    } catch {
      throw unreachable();
    }
    if (next.origin !== origin) {
      throw new ToolError(`${HOST} sent the request on to another address (${next.host}); it was not sent there. Try again later.`);
    }
    if (hops >= MAX_REDIRECTS) throw unreachable();
    // A 303, or a 301 or 302 after a POST, is followed with a GET without the body.
    if (response.status === 303 || (response.status <= 302 && init.method === 'POST')) {
      const headers = { ...init.headers };
      delete headers['content-type'];
      init = { ...init, method: 'GET', headers, body: undefined };
    }
    url = next;
  }
}

// The whole body, or nothing when it is larger than `limit` bytes (by its declared length, or
// counted as it arrives).
async function readCapped(response, limit) {
  const declared = Number(response.headers.get('content-length'));
  if (Number.isFinite(declared) && declared > limit) {
    await response.body?.cancel();
    return undefined;
  }
  const pieces = [];
  let size = 0;
  for await (const piece of response.body ?? []) {
    size += piece.byteLength;
    // Leaving the loop cancels the rest of the body.
    if (size > limit) return undefined;
    pieces.push(piece);
  }
  return Buffer.concat(pieces);
}

// Sends one request to the vendor service; answers the response when its status is 2xx.
async function request(method, route, body) {
  const response = await send(method, route, body);
  if (response.status === 401) throw new ToolError(ACCOUNT_GONE, 2);
  if (response.status < 200 || response.status > 299) {
    let message = '';
    try {
      const answer = JSON.parse((await readCapped(response, MAX_ERROR_BYTES))?.toString('utf8'));
      const m = answer?.error?.message;
      if (typeof m === 'string') message = m;
    } catch {
      // Not JSON, or too long: the generic text below.
    }
    throw new ToolError(message || `${HOST} answered with an error (${response.status}).`);
  }
  return response;
}

// The whole body of a 2xx answer, at most `limit` bytes.
async function readBody(response, limit, what) {
  let bytes;
  try {
    bytes = await readCapped(response, limit);
  } catch {
    throw new ToolError(`${HOST} answered with an error (${response.status}).`);
  }
  if (bytes === undefined) {
    throw new ToolError(`${HOST} sent ${what} larger than ${limit / 1_000_000} MB, so it was not read.`);
  }
  return bytes;
}

async function voices() {
  if (!apiKey()) throw new ToolError(NO_ACCOUNT, 2);
  const response = await request('GET', '/api/voice/voices');
  const bytes = await readBody(response, MAX_LIST_BYTES, 'a voice list');
  let answer;
  try {
    answer = JSON.parse(bytes.toString('utf8'));
  } catch {
    throw new ToolError(`${HOST} answered with an error (${response.status}).`);
  }
  const lines = [];
  for (const voice of Array.isArray(answer?.voices) ? answer.voices : []) {
    let line = `${voice?.id}  ${voice?.name}`;
    const labels = voice?.labels && typeof voice.labels === 'object' ? voice.labels : {};
    const values = Object.values(labels).filter((v) => v !== null && v !== undefined && String(v) !== '');
    if (values.length > 0) line += `  (${values.join(', ')})`;
    lines.push(line);
  }
  const models = (Array.isArray(answer?.models) ? answer.models : []).map((m) => `${m?.id} (${m?.name})`);
  lines.push('', `Models: ${models.join(', ')}`);
  process.stdout.write(lines.join('\n') + '\n');
}

// The file's length in seconds from ffprobe, or nothing when it cannot be read.
function probeSeconds(file) {
  return new Promise((done) => {
    execFile('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file], (error, stdout) => {
      if (error) return done(undefined);
      const text = String(stdout).trim();
      const seconds = text === '' ? NaN : Number(text);
      done(Number.isFinite(seconds) ? seconds : undefined);
    });
  });
}

function usageError(message) {
  return new ToolError(`${message}\n\n${USAGE}`);
}

async function say(args) {
  const options = new Map();
  const words = [];
  for (let i = 0; i < args.length; i++) {
    const arg = args[i];
    if (arg.startsWith('--')) {
      if (i + 1 >= args.length) throw usageError(`${arg} needs a value.`);
      if (!options.has(arg)) options.set(arg, args[i + 1]);
      i++;
    } else {
      words.push(arg);
    }
  }

  let text;
  if (options.has('--text-file')) {
    const file = options.get('--text-file');
    try {
      text = readFileSync(file, 'utf8');
    } catch (error) {
      throw new ToolError(`Could not read ${file}: ${error.message}`);
    }
  } else {
    text = words.join(' ');
  }
  text = text.trim();
  if (text === '') throw usageError('Pass the text to speak.');
  if (text.length > MAX_CHARACTERS) {
    throw new ToolError(
      `The text has ${text.length} characters; the limit is ${MAX_CHARACTERS} per call. Split it ` +
        'into parts, save each one to its own file and play them one after another.',
    );
  }

  const voice = options.get('--voice');
  if (voice === undefined) throw new ToolError('Pass --voice <id>. Run "glimmerdeck-voice voices" to see them.');

  const model = options.get('--model') ?? DEFAULT_MODEL;
  if (!MODELS.includes(model)) throw new ToolError(`Unknown model ${model}. Use one of: ${MODELS.join(', ')}.`);

  const out = options.get('--out');
  if (out === undefined) throw usageError('Pass --out assets/<name>.mp3.');
  const cwd = process.cwd();
  const target = resolve(cwd, out);
  if (dirname(target) !== resolve(cwd, 'assets') || !/^[A-Za-z0-9._-]+\.mp3$/.test(basename(target))) {
    throw new ToolError('--out must be an .mp3 file directly inside assets/, with a simple name, for example assets/narration.mp3.');
  }

  if (!apiKey()) throw new ToolError(NO_ACCOUNT, 2);

  const response = await request('POST', '/api/voice', { text, voiceId: voice, model });
  const audio = await readBody(response, MAX_AUDIO_BYTES, 'a recording');
  mkdirSync(dirname(target), { recursive: true });
  writeFileSync(target, audio);

  const seconds = await probeSeconds(target);
  const cost = Number(response.headers.get('x-voice-cost-micros') ?? 0) / 1_000_000;
  const shown = relative(cwd, target).split(sep).join('/');
  const lines = [seconds ? `Saved ${shown}, ${seconds.toFixed(2)} seconds long.` : `Saved ${shown}.`];
  if (cost) lines.push(`It cost $${cost.toFixed(3)} of the user's voice balance.`);
  process.stdout.write(lines.join('\n') + '\n');
}

async function main(args) {
  const command = args[0];
  if (command === 'voices') return voices();
  if (command === 'say') return say(args.slice(1));
  process.stdout.write(USAGE);
  process.exitCode = command === undefined || command === 'help' || command === '--help' ? 0 : 1;
}

try {
  await main(process.argv.slice(2));
} catch (error) {
  if (!(error instanceof ToolError)) throw error;
  process.stderr.write(error.message + '\n');
  process.exitCode = error.code;
}

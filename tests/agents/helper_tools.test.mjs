// The helper tools glimmerdeck-voice and glimmerdeck-sfx, run as the agent runs them, against a
// fake vendor service on 127.0.0.1 and sound manifests on disk.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { spawn, spawnSync } from 'node:child_process';
import {
  chmodSync,
  linkSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
  symlinkSync,
  writeFileSync,
  existsSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const VOICE = fileURLToPath(new URL('../../src/agents/tools/glimmerdeck-voice.mjs', import.meta.url));
const SFX = fileURLToPath(new URL('../../src/agents/tools/glimmerdeck-sfx.mjs', import.meta.url));
const KEY = 'gd_' + 'k'.repeat(43);

// Runs a tool in `cwd` with exactly the given environment (plus PATH); answers its outputs and code.
function run(tool, args, { cwd, env = {}, path = process.env.PATH } = {}) {
  return new Promise((done, failed) => {
    const child = spawn(process.execPath, [tool, ...args], { cwd, env: { PATH: path, ...env } });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', failed);
    child.on('close', (code) => done({ code, stdout, stderr }));
  });
}

function tempDir(t) {
  const dir = mkdtempSync(join(tmpdir(), 'gd-tools-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// A fake vendor service: records every request and answers from `routes`.
class FakeVendor {
  constructor() {
    this.requests = [];
    this.routes = {};
    this.server = createServer((req, res) => {
      let body = [];
      req.on('data', (c) => body.push(c));
      req.on('end', () => {
        const entry = { method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(body) };
        this.requests.push(entry);
        const answer = this.routes[`${req.method} ${req.url}`] ?? { status: 404, body: '' };
        res.writeHead(answer.status, answer.headers ?? {});
        // A chunked answer is written before the end, so it goes out without a length.
        if (answer.chunked) res.write(answer.body);
        res.end(answer.chunked ? undefined : answer.body);
      });
    });
  }
  async start() {
    await new Promise((r) => this.server.listen(0, '127.0.0.1', r));
    this.url = `http://127.0.0.1:${this.server.address().port}`;
  }
  stop() {
    return new Promise((r) => this.server.close(r));
  }
}

// A folder with a fake ffprobe that prints `output` (or fails when null), placed first on PATH.
function fakeFfprobe(t, output) {
  const dir = tempDir(t);
  const script = output === null ? '#!/bin/sh\nexit 1\n' : `#!/bin/sh\necho '${output}'\n`;
  writeFileSync(join(dir, 'ffprobe'), script);
  chmodSync(join(dir, 'ffprobe'), 0o755);
  return `${dir}:${process.env.PATH}`;
}

describe('glimmerdeck-voice', () => {
  const vendor = new FakeVendor();
  before(() => vendor.start());
  after(() => vendor.stop());

  const usageFirstLine = "glimmerdeck-voice: narration for the video, spoken with the user's Glimmerdeck account.";

  test('usage and its exit codes', async (t) => {
    const cwd = tempDir(t);
    for (const [args, code] of [
      [[], 0],
      [['help'], 0],
      [['--help'], 0],
      [['speak'], 1],
    ]) {
      const r = await run(VOICE, args, { cwd });
      assert.equal(r.code, code, args.join(' '));
      assert.ok(r.stdout.startsWith(usageFirstLine), r.stdout);
      assert.match(r.stdout, /glimmerdeck-voice voices\n/);
      assert.match(r.stdout, /glimmerdeck-voice say --voice <id> --out assets\/<name>\.mp3 \[--model <model>\] "<text>"/);
      assert.equal(r.stderr, '');
    }
  });

  test('voices lists voices with their labels, then the models', async (t) => {
    vendor.requests = [];
    vendor.routes['GET /api/voice/voices'] = {
      status: 200,
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        voices: [
          { id: 'v1', name: 'Ada', labels: { accent: 'british', gender: 'female', age: '', use: 'narration' } },
          { id: 'v2', name: 'Bo' },
          { id: 'v3', name: 'Cy', labels: { accent: '' } },
        ],
        models: [
          { id: 'eleven_v3', name: 'Eleven v3' },
          { id: 'eleven_flash_v2_5', name: 'Flash' },
        ],
      }),
    };
    const r = await run(VOICE, ['voices'], { cwd: tempDir(t), env: { GLIMMERDECK_API_URL: vendor.url + '/', GLIMMERDECK_API_KEY: KEY } });
    assert.equal(r.code, 0, r.stderr);
    assert.equal(
      r.stdout,
      'v1  Ada  (british, female, narration)\nv2  Bo\nv3  Cy\n\nModels: eleven_v3 (Eleven v3), eleven_flash_v2_5 (Flash)\n',
    );
    assert.equal(vendor.requests.length, 1);
    assert.equal(vendor.requests[0].url, '/api/voice/voices');
    assert.equal(vendor.requests[0].headers.authorization, `Bearer ${KEY}`);
  });

  test('without a key nothing is asked and the exit code is 2', async (t) => {
    vendor.requests = [];
    const cwd = tempDir(t);
    const message =
      'No Glimmerdeck account is connected, so narration is not available. Tell the user to connect their account in Settings > Account and ask again.\n';
    for (const args of [['voices'], ['say', '--voice', 'v1', '--out', 'assets/a.mp3', 'hello']]) {
      const r = await run(VOICE, args, { cwd, env: { GLIMMERDECK_API_URL: vendor.url, GLIMMERDECK_API_KEY: '' } });
      assert.equal(r.code, 2);
      assert.equal(r.stderr, message);
    }
    assert.equal(vendor.requests.length, 0);
  });

  test('say refuses bad requests before asking the service', async (t) => {
    vendor.requests = [];
    const cwd = tempDir(t);
    const outMessage = '--out must be an .mp3 file directly inside assets/, with a simple name, for example assets/narration.mp3.\n';
    const cases = [
      [
        ['--voice', 'v', '--out', 'assets/a.mp3', 'x'.repeat(2501)],
        'The text has 2501 characters; the limit is 2500 per call. Split it into parts, save each one to its own file and play them one after another.\n',
      ],
      [['--out', 'assets/a.mp3', 'hello'], 'Pass --voice <id>. Run "glimmerdeck-voice voices" to see them.\n'],
      [
        ['--voice', 'v', '--out', 'assets/a.mp3', '--model', 'x', 'hello'],
        'Unknown model x. Use one of: eleven_multilingual_v2, eleven_v3, eleven_flash_v2_5, eleven_turbo_v2_5.\n',
      ],
      [['--voice', 'v', '--out', 'assets/sub/a.mp3', 'hello'], outMessage],
      [['--voice', 'v', '--out', 'a.mp3', 'hello'], outMessage],
      [['--voice', 'v', '--out', 'assets/A B.mp3', 'hello'], outMessage],
      [['--voice', 'v', '--out', 'assets/x.MP3', 'hello'], outMessage],
      [['--voice', 'v', '--out', 'assets/../assets2/x.mp3', 'hello'], outMessage],
    ];
    for (const [args, message] of cases) {
      const r = await run(VOICE, ['say', ...args], { cwd, env: { GLIMMERDECK_API_URL: vendor.url, GLIMMERDECK_API_KEY: KEY } });
      assert.equal(r.code, 1, args.join(' '));
      assert.equal(r.stderr, message, args.join(' '));
    }
    for (const [args, message] of [
      [['--voice'], '--voice needs a value.'],
      [['--voice', 'v', '--out', 'assets/a.mp3', '   '], 'Pass the text to speak.'],
      [['--voice', 'v', 'hello'], 'Pass --out assets/<name>.mp3.'],
    ]) {
      const r = await run(VOICE, ['say', ...args], { cwd, env: { GLIMMERDECK_API_URL: vendor.url, GLIMMERDECK_API_KEY: KEY } });
      assert.equal(r.code, 1);
      assert.ok(r.stderr.startsWith(`${message}\n\nglimmerdeck-voice: narration`), r.stderr);
    }
    assert.equal(vendor.requests.length, 0);
  });

  test('say records, saves the MP3 and reports its length and cost', async (t) => {
    vendor.requests = [];
    vendor.routes['POST /api/voice'] = {
      status: 200,
      headers: { 'content-type': 'audio/mpeg', 'x-voice-cost-micros': '12345' },
      body: Buffer.from([0xff, 0xfb, 0x90, 0x00, 1, 2, 3]),
    };
    const cwd = tempDir(t);
    const r = await run(VOICE, ['say', '--voice', 'v1', '--out', 'assets/Intro_1.mp3', 'Hello', 'there'], {
      cwd,
      env: { GLIMMERDECK_API_URL: vendor.url, GLIMMERDECK_API_KEY: KEY },
      path: fakeFfprobe(t, '3.456'),
    });
    assert.equal(r.code, 0, r.stderr);
    assert.equal(r.stdout, "Saved assets/Intro_1.mp3, 3.46 seconds long.\nIt cost $0.012 of the user's voice balance.\n");
    assert.deepEqual([...readFileSync(join(cwd, 'assets/Intro_1.mp3'))], [0xff, 0xfb, 0x90, 0x00, 1, 2, 3]);
    const req = vendor.requests[0];
    assert.equal(req.method, 'POST');
    assert.equal(req.headers['content-type'], 'application/json');
    assert.equal(req.headers.authorization, `Bearer ${KEY}`);
    assert.deepEqual(JSON.parse(req.body), { text: 'Hello there', voiceId: 'v1', model: 'eleven_multilingual_v2' });
  });

  test('say with a text file, an unknown length and no cost', async (t) => {
    vendor.requests = [];
    vendor.routes['POST /api/voice'] = { status: 200, body: 'mp3' };
    const cwd = tempDir(t);
    writeFileSync(join(cwd, 'script.txt'), '\n  Line one.\n' + 'é'.repeat(2490) + '  \n');
    const r = await run(VOICE, ['say', '--voice', 'v2', '--model', 'eleven_v3', '--text-file', 'script.txt', '--out', 'assets/x.mp3'], {
      cwd,
      env: { GLIMMERDECK_API_URL: vendor.url, GLIMMERDECK_API_KEY: KEY },
      path: fakeFfprobe(t, null),
    });
    assert.equal(r.code, 0, r.stderr);
    assert.equal(r.stdout, 'Saved assets/x.mp3.\n');
    assert.deepEqual(JSON.parse(vendor.requests[0].body), {
      text: 'Line one.\n' + 'é'.repeat(2490),
      voiceId: 'v2',
      model: 'eleven_v3',
    });
  });

  test('service failures', async (t) => {
    const cwd = tempDir(t);
    const say = ['say', '--voice', 'v', '--out', 'assets/a.mp3', 'hi'];
    const cases = [
      [
        { status: 401, body: '' },
        2,
        'The Glimmerdeck account is no longer connected. Tell the user to connect it again in Settings > Account.\n',
      ],
      [{ status: 402, body: JSON.stringify({ error: { message: 'Your voice balance ran out.' } }) }, 1, 'Your voice balance ran out.\n'],
      [{ status: 500, body: '<html>oops</html>' }, 1, 'glimmerdeck.app answered with an error (500).\n'],
      [{ status: 500, body: JSON.stringify({ error: { message: '' } }) }, 1, 'glimmerdeck.app answered with an error (500).\n'],
    ];
    for (const [answer, code, message] of cases) {
      vendor.routes['POST /api/voice'] = answer;
      const r = await run(VOICE, say, { cwd, env: { GLIMMERDECK_API_URL: vendor.url, GLIMMERDECK_API_KEY: KEY } });
      assert.equal(r.code, code);
      assert.equal(r.stderr, message);
    }
    assert.equal(existsSync(join(cwd, 'assets/a.mp3')), false);

    // A port nobody listens on.
    const closed = new FakeVendor();
    await closed.start();
    const url = closed.url;
    await closed.stop();
    const r = await run(VOICE, ['voices'], { cwd, env: { GLIMMERDECK_API_URL: url, GLIMMERDECK_API_KEY: KEY } });
    assert.equal(r.code, 1);
    assert.equal(r.stderr, 'Could not reach glimmerdeck.app. Check the internet connection and try again.\n');
  });
});

describe('glimmerdeck-voice redirects and answer sizes', () => {
  const vendor = new FakeVendor();
  const elsewhere = new FakeVendor();
  before(() => Promise.all([vendor.start(), elsewhere.start()]));
  after(() => Promise.all([vendor.stop(), elsewhere.stop()]));
  const say = ['say', '--voice', 'v1', '--out', 'assets/a.mp3', 'Secret words'];
  const env = () => ({ GLIMMERDECK_API_URL: vendor.url, GLIMMERDECK_API_KEY: KEY });

  test('a redirect to another origin is refused; the text and the key stay with the vendor', async (t) => {
    const cwd = tempDir(t);
    elsewhere.routes['POST /api/voice'] = { status: 200, body: 'mp3' };
    elsewhere.routes['GET /api/voice/voices'] = { status: 200, body: JSON.stringify({ voices: [], models: [] }) };
    // Another port of the same host is another origin too.
    const other = elsewhere.url.replace('http://127.0.0.1:', '');
    for (const status of [301, 302, 303, 307, 308]) {
      vendor.requests = [];
      vendor.routes['POST /api/voice'] = { status, headers: { location: `${elsewhere.url}/api/voice` } };
      vendor.routes['GET /api/voice/voices'] = { status, headers: { location: `${elsewhere.url}/api/voice/voices` } };
      for (const args of [say, ['voices']]) {
        const r = await run(VOICE, args, { cwd, env: env(), path: fakeFfprobe(t, '1.0') });
        assert.equal(r.code, 1, `${status} ${args[0]}`);
        assert.equal(
          r.stderr,
          `glimmerdeck.app sent the request on to another address (127.0.0.1:${other}); it was not sent there. Try again later.\n`,
        );
      }
      assert.equal(vendor.requests.length, 2);
    }
    assert.deepEqual(elsewhere.requests, []);
    assert.equal(existsSync(join(cwd, 'assets/a.mp3')), false);
  });

  test("a redirect within the vendor's origin is followed as before", async (t) => {
    const cwd = tempDir(t);
    vendor.requests = [];
    vendor.routes['POST /api/voice'] = { status: 308, headers: { location: '/api/voice/v2' } };
    vendor.routes['POST /api/voice/v2'] = { status: 307, headers: { location: `${vendor.url}/api/voice/v3` } };
    vendor.routes['POST /api/voice/v3'] = { status: 200, headers: { 'content-type': 'audio/mpeg' }, body: 'mp3 bytes' };
    const r = await run(VOICE, say, { cwd, env: env(), path: fakeFfprobe(t, '1.5') });
    assert.equal(r.code, 0, r.stderr);
    assert.equal(readFileSync(join(cwd, 'assets/a.mp3'), 'utf8'), 'mp3 bytes');
    assert.deepEqual(
      vendor.requests.map((q) => `${q.method} ${q.url}`),
      ['POST /api/voice', 'POST /api/voice/v2', 'POST /api/voice/v3'],
    );
    for (const q of vendor.requests) {
      assert.equal(q.headers.authorization, `Bearer ${KEY}`);
      assert.deepEqual(JSON.parse(q.body), { text: 'Secret words', voiceId: 'v1', model: 'eleven_multilingual_v2' });
    }
    // A 303 is followed with a GET, without the text.
    vendor.requests = [];
    vendor.routes['POST /api/voice'] = { status: 303, headers: { location: '/api/voice/result' } };
    vendor.routes['GET /api/voice/result'] = { status: 200, body: 'other mp3' };
    const seen = await run(VOICE, say, { cwd, env: env(), path: fakeFfprobe(t, '1.5') });
    assert.equal(seen.code, 0, seen.stderr);
    assert.equal(readFileSync(join(cwd, 'assets/a.mp3'), 'utf8'), 'other mp3');
    assert.equal(vendor.requests[1].method, 'GET');
    assert.equal(vendor.requests[1].body.length, 0);
  });

  test('answers past their size are not read', async (t) => {
    const cwd = tempDir(t);
    const list = (size) => JSON.stringify({ voices: [], models: [] }).padEnd(size, ' ');
    const cases = [
      ['GET /api/voice/voices', ['voices'], { body: list(4_000_000) }, 0, ''],
      [
        'GET /api/voice/voices',
        ['voices'],
        { body: list(4_000_001) },
        1,
        'glimmerdeck.app sent a voice list larger than 4 MB, so it was not read.\n',
      ],
      [
        'GET /api/voice/voices',
        ['voices'],
        { body: list(4_000_001), chunked: true },
        1,
        'glimmerdeck.app sent a voice list larger than 4 MB, so it was not read.\n',
      ],
      [
        'POST /api/voice',
        say,
        { body: Buffer.alloc(64_000_001), chunked: true },
        1,
        'glimmerdeck.app sent a recording larger than 64 MB, so it was not read.\n',
      ],
      // An error's text past its size counts as no text.
      [
        'POST /api/voice',
        say,
        { status: 402, body: JSON.stringify({ error: { message: 'Out of balance.' } }).padEnd(64_001, ' ') },
        1,
        'glimmerdeck.app answered with an error (402).\n',
      ],
      [
        'POST /api/voice',
        say,
        { status: 402, body: JSON.stringify({ error: { message: 'Out of balance.' } }).padEnd(64_000, ' ') },
        1,
        'Out of balance.\n',
      ],
    ];
    for (const [route, args, answer, code, stderr] of cases) {
      vendor.routes[route] = { status: 200, ...answer };
      const r = await run(VOICE, args, { cwd, env: env(), path: fakeFfprobe(t, '1.0') });
      assert.equal(r.code, code, `${route} ${answer.body.length}`);
      assert.equal(r.stderr, stderr);
    }
    assert.equal(existsSync(join(cwd, 'assets/a.mp3')), false);
  });
});

describe('glimmerdeck-sfx', () => {
  // A pack and a custom folder with manifests; returns the environment naming them.
  function library(t, { pack, custom, packFiles = [], customFiles = [] }) {
    const root = tempDir(t);
    const env = {};
    for (const [name, manifest, files, key] of [
      ['sfx', pack, packFiles, 'GLIMMERDECK_SFX_DIR'],
      ['sfx-custom', custom, customFiles, 'GLIMMERDECK_SFX_CUSTOM_DIR'],
    ]) {
      const dir = join(root, name);
      mkdirSync(dir);
      env[key] = dir;
      if (manifest !== undefined)
        writeFileSync(join(dir, 'manifest.json'), typeof manifest === 'string' ? manifest : JSON.stringify(manifest));
      for (const f of files) writeFileSync(join(dir, f), `${name}/${f}`);
    }
    return env;
  }

  const packManifest = {
    files: [
      { id: 'whoosh-1', name: 'Fast Whoosh', category: 'Whooshes', seconds: 2.5, file: 'whoosh-1.wav' },
      { id: 'Boom-1', name: 'Deep hit', category: 'Impacts', seconds: 3.0, file: 'boom-1.wav' },
      { id: 'impact-2', name: 'BOOM hit', category: 'Impacts', seconds: 1.25, file: 'impact-2.wav' },
      { id: 'gone', name: 'Missing', category: 'Impacts', seconds: 1, file: 'gone.wav' },
    ],
  };
  const customManifest = {
    files: [
      { id: 'whoosh-1', name: 'My whoosh', category: 'Custom', seconds: 4, file: 'mine.wav' },
      { id: 'big-boom', name: 'Mine', category: 'Custom', seconds: 0.5, file: 'big.wav' },
    ],
  };
  const full = (t) =>
    library(t, {
      pack: packManifest,
      custom: customManifest,
      packFiles: ['whoosh-1.wav', 'boom-1.wav', 'impact-2.wav'],
      customFiles: ['mine.wav', 'big.wav'],
    });

  test('usage and its exit codes', async (t) => {
    const cwd = tempDir(t);
    for (const [args, code] of [
      [[], 0],
      [['help'], 1],
      [['--help'], 1],
      [['play'], 1],
    ]) {
      const r = await run(SFX, args, { cwd });
      assert.equal(r.code, code, args.join(' '));
      assert.ok(r.stdout.startsWith('glimmerdeck-sfx: sound effects the user downloaded or added (category Custom).'));
      assert.match(r.stdout, /glimmerdeck-sfx list \[--category <name>\] \[--search <text>\]\n/);
      assert.match(r.stdout, /glimmerdeck-sfx add <id> \[--out assets\/sfx\/<file>\]\n/);
    }
  });

  test('list in library order, pack first, without clips whose file is missing', async (t) => {
    const r = await run(SFX, ['list'], { cwd: tempDir(t), env: full(t) });
    assert.equal(r.code, 0, r.stderr);
    assert.equal(
      r.stdout,
      'whoosh-1\tWhooshes\t2.5s\tFast Whoosh\nBoom-1\tImpacts\t3s\tDeep hit\nimpact-2\tImpacts\t1.25s\tBOOM hit\n' +
        'whoosh-1\tCustom\t4s\tMy whoosh\nbig-boom\tCustom\t0.5s\tMine\n',
    );
  });

  test('list filters', async (t) => {
    const env = full(t);
    const cwd = tempDir(t);
    const cases = [
      [
        ['--category', 'impacts'],
        ['Boom-1', 'impact-2'],
      ],
      [
        ['--search', 'Boom'],
        ['impact-2', 'big-boom'],
      ],
      [['--category', 'CUSTOM', '--search', 'whoosh'], ['whoosh-1']],
      [
        ['--search', 'hit', '--category', 'Impacts'],
        ['Boom-1', 'impact-2'],
      ],
    ];
    for (const [args, ids] of cases) {
      const r = await run(SFX, ['list', ...args], { cwd, env });
      assert.equal(r.code, 0, args.join(' '));
      assert.deepEqual(
        r.stdout
          .trim()
          .split('\n')
          .map((l) => l.split('\t')[0]),
        ids,
        args.join(' '),
      );
    }
    const none = await run(SFX, ['list', '--search', 'nothing-like-it'], { cwd, env });
    assert.equal(none.code, 1);
    assert.equal(none.stderr, 'No sound effect matches. Run `glimmerdeck-sfx list` to see all of them.\n');
    for (const args of [['--search'], ['--search', ''], ['--search', '--x']]) {
      const r = await run(SFX, ['list', ...args], { cwd, env });
      assert.equal(r.code, 1);
      assert.equal(r.stderr, '--search needs a value.\n');
    }
  });

  test('an empty or unusable library exits with 2', async (t) => {
    const message =
      'There are no sound effects yet. Tell the user to download them or add their own in Settings > Sound effects and ask again, and make the video without sound effects for now.\n';
    const cwd = tempDir(t);
    const envs = [
      {},
      library(t, {}),
      library(t, { pack: 'not json', custom: { files: 'x' } }),
      library(t, { pack: { files: [{ id: 'a', file: 'a.wav' }, { id: 'b' }] }, packFiles: ['a.wav'] }),
      library(t, { pack: packManifest }),
    ];
    for (const env of envs) {
      for (const args of [['list'], ['add', 'whoosh-1']]) {
        const r = await run(SFX, args, { cwd, env });
        assert.equal(r.code, 2, JSON.stringify(env));
        assert.equal(r.stderr, message);
      }
    }
    // A broken pack manifest leaves the custom folder's clips.
    const r = await run(SFX, ['list'], {
      cwd,
      env: library(t, { pack: '{', custom: customManifest, customFiles: ['mine.wav', 'big.wav'] }),
    });
    assert.equal(r.code, 0);
    assert.equal(r.stdout.trim().split('\n').length, 2);
  });

  test("add copies the pack's clip first, into assets/sfx/ by default", async (t) => {
    const env = full(t);
    const cwd = tempDir(t);
    let r = await run(SFX, ['add', 'whoosh-1'], { cwd, env });
    assert.equal(r.code, 0, r.stderr);
    assert.equal(r.stdout, 'assets/sfx/whoosh-1.wav\t2.5s\n');
    assert.equal(readFileSync(join(cwd, 'assets/sfx/whoosh-1.wav'), 'utf8'), 'sfx/whoosh-1.wav');

    r = await run(SFX, ['add', '--out', 'sounds/b.wav', 'big-boom'], { cwd, env });
    assert.equal(r.code, 0, r.stderr);
    assert.equal(r.stdout, 'sounds/b.wav\t0.5s\n');
    assert.equal(readFileSync(join(cwd, 'sounds/b.wav'), 'utf8'), 'sfx-custom/big.wav');

    // Copies over an existing file.
    r = await run(SFX, ['add', 'Boom-1', '--out', 'sounds/b.wav'], { cwd, env });
    assert.equal(r.code, 0, r.stderr);
    assert.equal(readFileSync(join(cwd, 'sounds/b.wav'), 'utf8'), 'sfx/boom-1.wav');
  });

  test('add refusals', async (t) => {
    const env = full(t);
    const cwd = tempDir(t);
    const cases = [
      [['add'], 'Usage: glimmerdeck-sfx add <id> [--out assets/sfx/<file>]'],
      [['add', 'nope'], 'There is no sound effect "nope". Run `glimmerdeck-sfx list` to see the ids.'],
      [['add', 'gone'], 'There is no sound effect "gone". Run `glimmerdeck-sfx list` to see the ids.'],
      [['add', 'boom-1'], 'There is no sound effect "boom-1". Run `glimmerdeck-sfx list` to see the ids.'],
      [['add', 'whoosh-1', '--out', '../x.wav'], '--out must be inside the project.'],
      [['add', 'whoosh-1', '--out', '/tmp/x.wav'], '--out must be inside the project.'],
      [['add', 'whoosh-1', '--out'], '--out needs a value.'],
    ];
    for (const [args, message] of cases) {
      const r = await run(SFX, args, { cwd, env });
      assert.equal(r.code, 1, args.join(' '));
      assert.equal(r.stderr, message + '\n', args.join(' '));
    }
    assert.equal(existsSync(join(cwd, 'assets')), false);
  });

  test("add never writes over the project's own files", async (t) => {
    const env = full(t);
    const cwd = tempDir(t);
    const originals = {
      'index.html': '<html>composition</html>',
      'CLAUDE.md': 'claude',
      'AGENTS.md': 'agents',
      'hyperframes.json': '{}',
      '.glimmerdeck/project.json': '{}',
      'styles/main.css': 'body{}',
      'js/app.js': 'gsap',
    };
    for (const [name, text] of Object.entries(originals)) {
      mkdirSync(join(cwd, name, '..'), { recursive: true });
      writeFileSync(join(cwd, name), text);
    }
    // Links named like sounds that lead to the composition, existing or not yet.
    mkdirSync(join(cwd, 'assets/sfx'), { recursive: true });
    symlinkSync('../../index.html', join(cwd, 'assets/sfx/linked.wav'));
    symlinkSync('../../page.html', join(cwd, 'assets/sfx/dangling.wav'));
    symlinkSync('..', join(cwd, 'assets/up'));
    const message =
      "--out must not replace the project's own files (.glimmerdeck/, CLAUDE.md, AGENTS.md, " +
      'hyperframes.json, HTML, CSS or JavaScript). Use a path under assets/sfx/.';
    const outs = [
      'index.html',
      'INDEX.HTML',
      './index.html',
      'new.htm',
      'styles/main.css',
      'js/app.js',
      'js/new.mjs',
      'x.cjs',
      'CLAUDE.md',
      'claude.md',
      'AGENTS.md',
      'hyperframes.json',
      '.glimmerdeck/project.json',
      '.glimmerdeck/sound.wav',
      'assets/sfx/linked.wav',
      'assets/sfx/dangling.wav',
      'assets/up/CLAUDE.md',
    ];
    for (const out of outs) {
      const r = await run(SFX, ['add', 'whoosh-1', '--out', out], { cwd, env });
      assert.equal(r.code, 1, out);
      assert.equal(r.stderr, message + '\n', out);
    }
    for (const [name, text] of Object.entries(originals)) assert.equal(readFileSync(join(cwd, name), 'utf8'), text, name);
    assert.equal(existsSync(join(cwd, 'page.html')), false);

    // Sounds still go where sounds go, also under a folder with a dotted name.
    for (const out of ['assets/sfx/ok.wav', 'sounds.v2/b.wav', 'docs/CLAUDE.md.wav']) {
      const r = await run(SFX, ['add', 'whoosh-1', '--out', out], { cwd, env });
      assert.equal(r.code, 0, r.stderr);
      assert.equal(readFileSync(join(cwd, out), 'utf8'), 'sfx/whoosh-1.wav');
    }
  });

  test('add writes nothing outside the project, whatever links stand inside it', async (t) => {
    const env = full(t);
    const root = tempDir(t);
    const cwd = join(root, 'project');
    const outside = join(root, 'outside');
    mkdirSync(join(cwd, 'assets/sfx'), { recursive: true });
    mkdirSync(outside);
    writeFileSync(join(outside, 'victim.wav'), "the user's own file");
    writeFileSync(join(outside, 'twin.wav'), 'a second name inside');
    // A folder link, a file link (existing and dangling), a link on the way and a hard link.
    symlinkSync(outside, join(cwd, 'assets/out'));
    symlinkSync(join(outside, 'victim.wav'), join(cwd, 'assets/sfx/victim.wav'));
    symlinkSync(join(outside, 'new.wav'), join(cwd, 'assets/sfx/new.wav'));
    symlinkSync(outside, join(cwd, 'sounds'));
    linkSync(join(outside, 'twin.wav'), join(cwd, 'assets/sfx/twin.wav'));
    const refused = (out) => `Could not write ${out}: a link is in the way, and links inside a project are not followed.\n`;
    for (const out of [
      'assets/out/x.wav',
      'assets/out/victim.wav',
      'assets/sfx/victim.wav',
      'assets/sfx/new.wav',
      'sounds/x.wav',
      'sounds/deeper/x.wav',
    ]) {
      const r = await run(SFX, ['add', 'whoosh-1', '--out', out], { cwd, env });
      assert.equal(r.code, 1, out);
      assert.equal(r.stderr, refused(out), out);
    }
    // The hard link's name is replaced by a new file; the other name keeps its content.
    const r = await run(SFX, ['add', 'whoosh-1', '--out', 'assets/sfx/twin.wav'], { cwd, env });
    assert.equal(r.code, 0, r.stderr);
    assert.equal(readFileSync(join(cwd, 'assets/sfx/twin.wav'), 'utf8'), 'sfx/whoosh-1.wav');

    assert.deepEqual(readdirSync(outside).sort(), ['twin.wav', 'victim.wav']);
    assert.equal(readFileSync(join(outside, 'victim.wav'), 'utf8'), "the user's own file");
    assert.equal(readFileSync(join(outside, 'twin.wav'), 'utf8'), 'a second name inside');
    // The links are still links, untouched, and no temporary file is left.
    assert.equal(readlinkSync(join(cwd, 'assets/sfx/victim.wav')), join(outside, 'victim.wav'));
    assert.equal(lstatSync(join(cwd, 'assets/sfx/new.wav')).isSymbolicLink(), true);
    assert.deepEqual(readdirSync(join(cwd, 'assets/sfx')).sort(), ['new.wav', 'twin.wav', 'victim.wav']);
  });

  test('add reads a sound only from a plain file in the library, never through a link', { timeout: 60_000 }, async (t) => {
    const root = tempDir(t);
    const outside = join(root, 'outside.wav');
    writeFileSync(outside, "a file of the user's outside the library");
    const entry = (id, file) => ({ id, name: id, category: 'Impacts', seconds: 1, file });
    const env = library(t, {
      pack: { files: [entry('linked', 'linked.wav'), entry('fifo', 'fifo.wav'), entry('folder', 'folder.wav'), entry('good', 'good.wav')] },
      custom: { files: [entry('my-linked', 'my-linked.wav')] },
      packFiles: ['good.wav'],
    });
    const pack = env.GLIMMERDECK_SFX_DIR;
    symlinkSync(outside, join(pack, 'linked.wav'));
    symlinkSync(outside, join(env.GLIMMERDECK_SFX_CUSTOM_DIR, 'my-linked.wav'));
    mkdirSync(join(pack, 'folder.wav'));
    assert.equal(spawnSync('mkfifo', [join(pack, 'fifo.wav')]).status, 0);

    const cwd = tempDir(t);
    for (const id of ['linked', 'my-linked', 'fifo', 'folder']) {
      const r = await run(SFX, ['add', id], { cwd, env });
      assert.equal(r.code, 1, id);
      assert.equal(
        r.stderr,
        `The sound effect "${id}" is not a plain file in the library (a link or something else), so it was not copied. ` +
          'Run `glimmerdeck-sfx list` to see the ids.\n',
        id,
      );
      assert.equal(r.stdout, '', id);
    }
    // Nothing was copied, not even a folder made for it; the library is as it was.
    assert.deepEqual(readdirSync(cwd), []);
    assert.equal(readlinkSync(join(pack, 'linked.wav')), outside);
    assert.equal(readFileSync(outside, 'utf8'), "a file of the user's outside the library");

    const r = await run(SFX, ['add', 'good'], { cwd, env });
    assert.equal(r.code, 0, r.stderr);
    assert.equal(readFileSync(join(cwd, 'assets/sfx/good.wav'), 'utf8'), 'sfx/good.wav');
  });

  test('manifest entries whose file names leave their folder are neither listed nor copied', async (t) => {
    const root = tempDir(t);
    writeFileSync(join(root, 'secret.wav'), 'outside the sound folder');
    const unsafe = ['../secret.wav', '/etc/hostname', '.hidden.wav', 'sub/x.wav', 'é.wav', 'a'.repeat(120)];
    const env = library(t, {
      pack: {
        files: [
          ...unsafe.map((file, i) => ({ id: `bad-${i}`, name: 'Bad', category: 'Impacts', seconds: 1, file })),
          { id: 'good', name: 'Good', category: 'Impacts', seconds: 1, file: 'a'.repeat(119) },
        ],
      },
      packFiles: ['a'.repeat(119)],
    });
    // The ../ entry is reachable from the pack folder: it must still not be taken.
    writeFileSync(join(env.GLIMMERDECK_SFX_DIR, '..', 'secret.wav'), 'outside the sound folder');
    const cwd = tempDir(t);
    const listed = await run(SFX, ['list'], { cwd, env });
    assert.equal(listed.code, 0, listed.stderr);
    assert.equal(listed.stdout, 'good\tImpacts\t1s\tGood\n');
    for (let i = 0; i < unsafe.length; i++) {
      const r = await run(SFX, ['add', `bad-${i}`, '--out', 'assets/sfx/x.wav'], { cwd, env });
      assert.equal(r.code, 1, unsafe[i]);
      assert.equal(r.stderr, `There is no sound effect "bad-${i}". Run \`glimmerdeck-sfx list\` to see the ids.\n`);
    }
    assert.equal(existsSync(join(cwd, 'assets')), false);
  });
});

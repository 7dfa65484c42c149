// The preview has no network, in the real application started as a user starts it (no
// WebDriver): a composition asks for connections with every kind of hint a page has
// (preconnect, dns-prefetch, preload, prefetch), in its markup and added by its script, towards
// listeners of this test on loopback (a free port, a TLS one behind a "*.localhost" name, and
// ports 80 and 443) and towards names outside. No connection reaches a listener and no name is
// looked up, not even for a hint that only prefetches a name (rel="dns-prefetch"), while the
// preview still plays its video from the application's own listener. The same holds after
// WebKit's network process is killed (as a crash or the system's out-of-memory killer would end
// it) and WebKit starts another by itself. The children the application starts itself (a tool it
// detects, a browser opened for a link) get the user's own environment, without the variables
// that choose the refusing proxy resolver for WebKit's processes.
//
// Runs inside a private network namespace (see private_network.sh): only loopback, with the
// system resolver pointed at a DNS server on 127.0.0.1:53 that this test runs and that notes
// every name asked of it. The composition says when it is done by painting a part of itself a
// colour of its own, which the test reads off the screen, as it reads the video's colours.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import dgram from 'node:dgram';
import dns from 'node:dns/promises';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, installStandInTools, invoke, openApp, privateHome, scaled, waitFor } from './harness.mjs';
import { descendants } from './proc_tree.mjs';

const APP = process.env.GD_APP;
const OUTSIDE = 'outside-probe.example';
// The screen of the virtual display (the size xvfb-run is given in CMakeLists.txt).
const SCREEN = { w: 1400, h: 900 };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let home;
let app;
let projectDir;
let envDumps;
let userModules;
let appLog = '';
let dnsServer;
const listeners = [];
const connections = [];
const queries = [];

// A DNS server that notes the name of every query and answers that it does not exist.
function startDns() {
  const socket = dgram.createSocket('udp4');
  socket.on('message', (msg, peer) => {
    if (msg.length < 12) return;
    const labels = [];
    let at = 12;
    while (at < msg.length && msg[at] !== 0 && labels.length < 64) {
      labels.push(msg.subarray(at + 1, at + 1 + msg[at]).toString('latin1'));
      at += 1 + msg[at];
    }
    queries.push(labels.join('.'));
    const question = msg.subarray(12, Math.min(msg.length, at + 5));
    const header = Buffer.alloc(12);
    msg.copy(header, 0, 0, 2);
    header.writeUInt16BE(0x8183, 2); // an answer, recursion, "no such name"
    header.writeUInt16BE(1, 4);
    socket.send(Buffer.concat([header, question]), peer.port, peer.address);
  });
  return new Promise((resolve, reject) => {
    socket.once('error', reject);
    socket.bind(53, '127.0.0.1', () => resolve(socket));
  });
}

// A TCP listener on both loopback addresses that notes every connection and what came first
// on it (a TLS client's hello carries the name it asked for).
function listen(name, port) {
  const server = net.createServer((socket) => {
    const seen = { listener: name, port: server.address().port, first: '' };
    connections.push(seen);
    socket.once('data', (d) => {
      seen.first = d
        .subarray(0, 300)
        .toString('latin1')
        .replace(/[^\x20-\x7e]+/g, ' ');
    });
    socket.on('error', () => {});
    setTimeout(() => socket.destroy(), 2000);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '::', () => {
      listeners.push(server);
      resolve(server.address().port);
    });
  });
}

// One picture of the whole virtual screen, as RGB bytes.
function grabScreen() {
  return execFileSync(
    'ffmpeg',
    [
      '-loglevel',
      'error',
      '-f',
      'x11grab',
      '-video_size',
      `${SCREEN.w}x${SCREEN.h}`,
      '-i',
      process.env.DISPLAY,
      '-frames:v',
      '1',
      '-f',
      'rawvideo',
      '-pix_fmt',
      'rgb24',
      '-',
    ],
    { maxBuffer: SCREEN.w * SCREEN.h * 3 + 1024 },
  );
}

// The colours the composition paints, each as a test of one pixel: far from the page's own.
const COLOURS = {
  done: (r, g, b) => r > 170 && g < 90 && b > 170, // magenta
  cyan: (r, g, b) => r < 90 && g > 170 && b > 170,
  yellow: (r, g, b) => r > 170 && g > 170 && b < 90,
  green: (r, g, b) => r < 90 && g > 170 && b < 90,
};
const AREA = 2000; // pixels of a colour that count as it being shown

function coloursOnScreen() {
  const px = grabScreen();
  const counts = { done: 0, cyan: 0, yellow: 0, green: 0 };
  for (let i = 0; i + 2 < px.length; i += 3)
    for (const [name, is] of Object.entries(COLOURS)) if (is(px[i], px[i + 1], px[i + 2])) counts[name]++;
  return counts;
}

// Four seconds of video whose picture turns cyan and yellow by turns, each half a second.
function makeClip(path) {
  execFileSync('ffmpeg', [
    '-loglevel',
    'error',
    '-y',
    '-f',
    'lavfi',
    '-i',
    'color=c=0x00ffff:s=320x360:r=15:d=4',
    '-vf',
    "drawbox=c=0xffff00:t=fill:enable='gte(mod(t,1),0.5)'",
    '-c:v',
    'libvpx',
    '-b:v',
    '200k',
    path,
  ]);
}

// The hints, each to a test listener or to a name outside; `from` tells markup and script apart
// in the names and paths, so a connection or query says which one made it.
function hints(from, ports) {
  return [
    ['preconnect', `https://${from}-tls.localhost:${ports.tls}/`],
    ['preconnect', `http://127.0.0.1:${ports.http}/${from}-preconnect`],
    ['preconnect', `http://127.0.0.1:80/${from}-preconnect`],
    ['preconnect', `https://127.0.0.1/${from}-preconnect`],
    ['preconnect', `https://${from}-preconnect.${OUTSIDE}/`],
    ['dns-prefetch', `//${from}-dns-prefetch.${OUTSIDE}/`],
    ['dns-prefetch', `http://${from}-dns-prefetch-http.${OUTSIDE}/`],
    ['preload', `http://127.0.0.1:${ports.http}/${from}-preload.png`, 'image'],
    ['preload', `https://${from}-preload.${OUTSIDE}/x.js`, 'script'],
    ['prefetch', `http://127.0.0.1:${ports.http}/${from}-prefetch`],
    ['prefetch', `https://${from}-prefetch.${OUTSIDE}/x`],
  ];
}

// The composition: on the left the video from its own folder (served by the application's
// listener), on the right a panel that turns magenta once every hint was given and the
// preloads and prefetches have ended (loaded or failed), plus a moment for the others.
function composition(ports) {
  const markup = hints('markup', ports)
    .map(([rel, href, as]) => `<link rel="${rel}" href="${href}"${as ? ` as="${as}"` : ''}>`)
    .join('\n');
  return `<!doctype html>
<html>
<head>
<meta charset="utf-8">
${markup}
<script>
  // The markup's preloads and prefetches, watched before any of them can end.
  window.__ended = [...document.querySelectorAll('link[rel=preload],link[rel=prefetch]')].map((l) =>
    new Promise((r) => { l.addEventListener('load', r); l.addEventListener('error', r); setTimeout(r, 15000); }));
</script>
</head>
<body style="margin:0;background:#000">
<div id="stage" data-composition-id="hints" data-width="640" data-height="360" data-duration="4">
  <video id="v" class="clip" src="colors.webm" data-start="0" data-duration="4" muted playsinline
         style="position:absolute;left:0;top:0;width:320px;height:360px"></video>
  <div id="status" style="position:absolute;left:320px;top:0;width:320px;height:360px;background:#000"></div>
</div>
<script>
  window.__timelines['hints'] = gsap.timeline({ paused: true }).to({}, { duration: 4 });
  window.addEventListener('load', () => {
    const added = ${JSON.stringify(hints('script', ports))}.map(([rel, href, as]) => {
      const link = document.createElement('link');
      link.rel = rel;
      link.href = href;
      if (as) link.as = as;
      const ended = new Promise((r) => { link.addEventListener('load', r); link.addEventListener('error', r); setTimeout(r, 15000); });
      document.head.appendChild(link);
      return rel === 'preload' || rel === 'prefetch' ? ended : null;
    });
    Promise.all([...window.__ended, ...added.filter(Boolean)]).then(() => setTimeout(() => {
      document.getElementById('status').style.background = '#ff00ff';
    }, 2000));
  });
  // For as long as it plays: every quarter second one more name to prefetch, and one more load
  // of after.png from its own folder, which goes through WebKit's network process to the
  // application's listener. Once five loads have succeeded the panel turns green.
  let polls = 0;
  let loads = 0;
  setInterval(() => {
    polls++;
    const link = document.createElement('link');
    link.rel = 'dns-prefetch';
    link.href = '//poll-' + polls + '.${OUTSIDE}/';
    document.head.appendChild(link);
    const image = new Image();
    image.onload = () => {
      if (++loads >= 5) document.getElementById('status').style.background = '#00ff00';
    };
    image.src = 'after.png?poll=' + polls;
  }, 250);
</script>
</body>
</html>`;
}

// A picture of one pixel, for the composition to load.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

// The variables that choose the refusing proxy resolver in WebKit's processes.
const MODULE_VARIABLES = ['GIO_EXTRA_MODULES', 'GIO_USE_PROXY_RESOLVER', 'GLIMMERDECK_REFUSING_PROXY'];

// An environment as a map, from /proc's NUL-separated form or from env's lines.
function parseEnvironment(text, separator) {
  const env = new Map();
  for (const entry of text.split(separator)) {
    const eq = entry.indexOf('=');
    if (eq > 0) env.set(entry.slice(0, eq), entry.slice(eq + 1));
  }
  return env;
}

// A stand-in Claude Code that writes its environment into a file of its own in `dumps`
// before it answers its version: the application runs it to detect the tools.
function installEnvDumpingClaude(dumps) {
  const bin = join(home.env.HOME, '.local', 'bin');
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, 'claude'), `#!/bin/sh\nenv -0 > "${dumps}/claude-$$.env"\necho "2.1.0 (Claude Code)"\n`, {
    mode: 0o755,
  });
}

// A stand-in browser, the default handler of web links in the home's private XDG setup, that
// writes its environment into a file of its own in `dumps`.
function installEnvDumpingBrowser(dumps) {
  const bin = join(home.dir, 'env-browser.sh');
  writeFileSync(bin, `#!/bin/sh\nenv -0 > "${dumps}/browser-$$.env"\n`, { mode: 0o755 });
  mkdirSync(join(home.env.XDG_DATA_HOME, 'applications'), { recursive: true });
  writeFileSync(
    join(home.env.XDG_DATA_HOME, 'applications', 'gd-env-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Env browser\nExec=${bin} %u\nMimeType=x-scheme-handler/https;\n`,
  );
  writeFileSync(join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/https=gd-env-browser.desktop\n');
}

// The environments the stand-ins wrote, keyed by file name.
function readDumps() {
  return Object.fromEntries(
    readdirSync(envDumps).map((name) => [name, parseEnvironment(readFileSync(join(envDumps, name), 'utf8'), '\0')]),
  );
}

// WebKit's network processes running below the application.
function networkProcesses() {
  return [...descendants(app.pid).values()].filter((p) => /\/WebKitNetworkProcess( |$)/.test(p.command));
}

before(async () => {
  assert.ok(APP, 'GD_APP names the application');
  // Only inside the private network: a resolver file naming this test's DNS server.
  assert.match(readFileSync('/etc/resolv.conf', 'utf8'), /^nameserver 127\.0\.0\.1\s*$/m, 'run through private_network.sh');
  dnsServer = await startDns();
  // The DNS server hears the system resolver: a name this test looks up reaches it.
  await assert.rejects(dns.lookup(`control.${OUTSIDE}`));
  assert.deepEqual(queries.filter((q) => q === `control.${OUTSIDE}`).length > 0, true, JSON.stringify(queries));
  queries.length = 0;

  home = privateHome();
  // The user's own GIO module folder: the application's children get it as it is.
  userModules = join(home.dir, 'user-gio-modules');
  mkdirSync(userModules);
  home.env.GIO_EXTRA_MODULES = userModules;
  envDumps = join(home.dir, 'env-dumps');
  mkdirSync(envDumps);
  installEnvDumpingClaude(envDumps);
  installEnvDumpingBrowser(envDumps);
  // The project, the stand-in engine and agent (so that the setup screen stays away), made
  // through the bridge; the application then ends and starts again as a user starts it.
  home.env.GD_TEST_LAUNCH = 'probe';
  const probe = await openApp(home);
  const d = probe.driver;
  const engineVersion = JSON.parse((await invoke(d, 'deps_status')).ok).engineExpected;
  const created = JSON.parse((await invoke(d, 'project_create')).ok);
  const loaded = JSON.parse((await invoke(d, 'project_load', { id: created.id })).ok);
  // A link opened for the user: the stand-in browser notes its environment.
  assert.deepEqual(await invoke(d, 'plugin:opener|open_url', { url: 'https://example.org/' }), { ok: 'null' });
  await waitFor(() => Object.keys(readDumps()).some((name) => name.startsWith('browser-')), 'the browser to start');
  await probe.close();
  installStandInTools(home, engineVersion);
  installEnvDumpingClaude(envDumps);
  projectDir = loaded.dir;

  const ports = { http: await listen('free port', 0), tls: await listen('TLS port', 0) };
  await listen('port 80', 80);
  await listen('port 443', 443);
  makeClip(join(loaded.dir, 'colors.webm'));
  writeFileSync(join(loaded.dir, 'index.html'), composition(ports));
  // Nothing of the preparation reached a listener or the DNS server.
  await sleep(500);
  assert.deepEqual(connections, []);
  assert.deepEqual(queries, []);

  const env = { ...home.env, GD_TEST_LAUNCH: 'plain' };
  delete env.GLIMMERDECK_TEST_HOOKS;
  delete env.GLIMMERDECK_TEST_LOG;
  app = spawn(APP, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  app.stderr.on('data', (d) => (appLog += d));
});

after(async () => {
  if (app && app.exitCode === null) {
    const ended = new Promise((r) => app.once('exit', r));
    app.kill('SIGTERM');
    await Promise.race([ended, sleep(scaled(10000))]);
  }
  if (appLog) writeFileSync(join(artifacts, 'preview-network-app.log'), appLog);
  for (const server of listeners) server.close();
  dnsServer?.close();
  await home?.remove();
});

test('no hint reaches a listener or looks a name up, and the preview still plays', async () => {
  // The composition has given every hint and seen its preloads and prefetches end. A start of
  // the application and its preview beside the whole test suite can take minutes: the limit
  // only guards against a preview that never comes.
  await waitFor(() => coloursOnScreen().done > AREA, 'the composition to say it is done', 600000);
  // Its video plays from the application's listener: both of its colours show by turns.
  const seen = { cyan: false, yellow: false };
  await waitFor(() => {
    const counts = coloursOnScreen();
    seen.cyan ||= counts.cyan > AREA;
    seen.yellow ||= counts.yellow > AREA;
    return seen.cyan && seen.yellow;
  }, 'both colours of the video');
  // A moment more for anything the hints would still open.
  await sleep(scaled(3000));
  assert.equal(app.exitCode, null, 'the application still runs');
  assert.deepEqual(
    { connections, queries },
    { connections: [], queries: [] },
    'connections that reached a listener, names asked of the DNS server',
  );
});

test("after WebKit's network process is killed, the one it starts instead looks no name up either", async () => {
  const [first, ...others] = networkProcesses();
  assert.ok(first, 'a network process runs below the application');
  assert.deepEqual(others, []);
  process.kill(first.pid, 'SIGKILL');
  // WebKit starts another one by itself, at the latest for the composition's next load.
  const successor = await waitFor(
    () => networkProcesses().find((p) => p.pid !== first.pid || p.start !== first.start),
    'WebKit to start another network process',
    300000,
  );
  // The composition's loads of after.png now succeed: five of them, each after one more name
  // to prefetch, have gone through the new network process.
  writeFileSync(join(projectDir, 'after.png'), PNG);
  await waitFor(() => coloursOnScreen().green > AREA, 'the composition to load after.png five times', 300000);
  // A moment more for the lookups of the last names.
  await sleep(scaled(3000));
  assert.equal(app.exitCode, null, 'the application still runs');
  assert.deepEqual(
    { connections, queries },
    { connections: [], queries: [] },
    'connections that reached a listener, names asked of the DNS server',
  );
  // The new network process runs with the refusing resolver, the user's module folder kept.
  const env = parseEnvironment(readFileSync(`/proc/${successor.pid}/environ`, 'utf8'), '\0');
  assert.equal(env.get('GIO_USE_PROXY_RESOLVER'), 'glimmerdeck-refusing');
  assert.match(env.get('GIO_EXTRA_MODULES') ?? '', new RegExp(`/gio-modules:${userModules}$`));
  assert.match(readFileSync(`/proc/${successor.pid}/maps`, 'utf8'), /libglimmerdeck-refusing-proxy\.so/);
});

test("the application's own children get the user's environment, without the resolver's variables", async () => {
  // The tool detection of the start without WebDriver has run the stand-in Claude Code too.
  await waitFor(
    () => Object.values(readDumps()).some((env) => env.get('GD_TEST_LAUNCH') === 'plain'),
    'the tool detection of the plain start',
  );
  const dumps = readDumps();
  const seen = new Set();
  for (const [name, env] of Object.entries(dumps)) {
    seen.add(`${name.split('-')[0]} ${env.get('GD_TEST_LAUNCH')}`);
    assert.deepEqual(
      MODULE_VARIABLES.map((v) => env.get(v)),
      [userModules, undefined, undefined],
      `${name}: ${MODULE_VARIABLES.map((v) => `${v}=${env.get(v)}`).join(' ')}`,
    );
  }
  assert.deepEqual([...seen].sort(), ['browser probe', 'claude plain', 'claude probe']);
  // The application's own process loaded its GIO modules from the user's environment.
  assert.doesNotMatch(readFileSync(`/proc/${app.pid}/maps`, 'utf8'), /libglimmerdeck-refusing-proxy/);
});

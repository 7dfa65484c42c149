// The preview has no network, in the real application started as a user starts it (no
// WebDriver): a composition asks for connections with every kind of hint a page has
// (preconnect, dns-prefetch, preload, prefetch), in its markup and added by its script, towards
// listeners of this test on loopback (a free port, a TLS one behind a "*.localhost" name, and
// ports 80 and 443) and towards names outside. No connection reaches a listener and no name is
// looked up, not even for a hint that only prefetches a name (rel="dns-prefetch"), while the
// preview still plays its video from the application's own listener.
//
// Runs inside a private network namespace (see private_network.sh): only loopback, with the
// system resolver pointed at a DNS server on 127.0.0.1:53 that this test runs and that notes
// every name asked of it. The composition says when it is done by painting a part of itself a
// colour of its own, which the test reads off the screen, as it reads the video's colours.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import dgram from 'node:dgram';
import dns from 'node:dns/promises';
import { readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, installStandInTools, invoke, openApp, privateHome, scaled, waitFor } from './harness.mjs';

const APP = process.env.GD_APP;
const OUTSIDE = 'outside-probe.example';
// The screen of the virtual display (the size xvfb-run is given in CMakeLists.txt).
const SCREEN = { w: 1400, h: 900 };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let home;
let app;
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
};
const AREA = 2000; // pixels of a colour that count as it being shown

function coloursOnScreen() {
  const px = grabScreen();
  const counts = { done: 0, cyan: 0, yellow: 0 };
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
</script>
</body>
</html>`;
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
  // The project, the stand-in engine and agent (so that the setup screen stays away), made
  // through the bridge; the application then ends and starts again as a user starts it.
  const probe = await openApp(home);
  const d = probe.driver;
  const engineVersion = JSON.parse((await invoke(d, 'deps_status')).ok).engineExpected;
  const created = JSON.parse((await invoke(d, 'project_create')).ok);
  const loaded = JSON.parse((await invoke(d, 'project_load', { id: created.id })).ok);
  await probe.close();
  installStandInTools(home, engineVersion);

  const ports = { http: await listen('free port', 0), tls: await listen('TLS port', 0) };
  await listen('port 80', 80);
  await listen('port 443', 443);
  makeClip(join(loaded.dir, 'colors.webm'));
  writeFileSync(join(loaded.dir, 'index.html'), composition(ports));
  // Nothing of the preparation reached a listener or the DNS server.
  await sleep(500);
  assert.deepEqual(connections, []);
  assert.deepEqual(queries, []);

  const env = { ...home.env };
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

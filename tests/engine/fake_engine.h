// A stand-in for the engine's command-line script, run by the machine's node like the real one.
// FAKE_ENGINE_MODE picks what `render` does; FAKE_ENGINE_DIR receives its records.
#pragma once

namespace enginetest {

// Every run first records its arguments, cwd and five environment values in FAKE_ENGINE_DIR, when
// set, as call-<command>.json or call-browser-<subcommand>.json. A browser command then exits at
// once, with code 1 only in nobrowser mode. Otherwise the output is the argument after -o, and its
// parent folder is the renders folder. Modes: ok prints progress and writes the video; nofile
// claims completion without it; ok-litter and fail leave work and transaction folders; fail exits
// 1 after ten stderr lines; replay modes echo FAKE_ENGINE_REPLAY; hang-lines outlives SIGTERM for
// a second and leaves a detached child that ignores TERM; hang-exit closes both streams and idles.
inline constexpr const char* kFakeEngineScript = R"JS(
import fs from 'node:fs';
import os from 'node:os';
import { spawn } from 'node:child_process';
const args = process.argv.slice(2);
const mode = process.env.FAKE_ENGINE_MODE || 'ok';
const dir = process.env.FAKE_ENGINE_DIR;
const record = (name, text) => { if (dir) fs.writeFileSync(`${dir}/${name}`, text); };
record(args[0] === 'browser' ? `call-browser-${args[1]}.json` : `call-${args[0]}.json`, JSON.stringify({
  args, cwd: process.cwd(),
  env: Object.fromEntries(['PATH', 'HYPERFRAMES_NO_TELEMETRY', 'DO_NOT_TRACK', 'NO_COLOR',
    'HYPERFRAMES_SKIP_SKILLS'].map((k) => [k, process.env[k] ?? null])),
}));
if (args[0] === 'browser') {
  if (args[1] === 'ensure') console.log('Source: env');
  process.exit(mode === 'nobrowser' ? 1 : 0);
}
const out = args[args.indexOf('-o') + 1];
const progress = (code, pct) => console.log('@hf-progress ' + JSON.stringify({ code, pct }));
const keepAlive = () => setInterval(() => {}, 1000);
const renders = out.slice(0, out.lastIndexOf('/'));
const base = out.slice(out.lastIndexOf('/') + 1).replace(/\.mp4$/, '');
if (args[0] === 'render') record('renders-at-start.json', JSON.stringify(fs.readdirSync(renders).sort()));
// Like the real engine: its frames in a work folder and the unfinished output in a transaction
// folder beside the output, each made by mkdtemp and holding an owner.json that names it.
const temporaries = () => {
  const owner = JSON.stringify({ pid: process.pid, host: os.hostname(),
    boot: fs.readFileSync('/proc/sys/kernel/random/boot_id', 'utf8').trim(),
    pidns: fs.readlinkSync('/proc/self/ns/pid') });
  const work = fs.mkdtempSync(`${renders}/work-5f0c2a1e-93f4-4c1a-8c57-0d2e7a9b6f21-`);
  fs.writeFileSync(`${work}/owner.json`, owner);
  fs.mkdirSync(`${work}/captured-frames`);
  fs.writeFileSync(`${work}/captured-frames/frame-0001.png`, 'png');
  const transaction = fs.mkdtempSync(`${renders}/.${base}.hf-transaction-`);
  fs.writeFileSync(`${transaction}/owner.json`, owner);
  fs.writeFileSync(`${transaction}/${base}.mp4`, 'partial');
};
if (mode === 'ok') {
  console.log('  ░░░░  5%  Compiling composition');
  progress('compile', 5);
  console.error('[INFO] [Render:trace] {"stage":"compile"}');
  progress('capture', 40);
  progress('encode', 90);
  progress('assemble', 99);
  fs.writeFileSync(out, 'fake mp4');
  console.log('Render complete');
} else if (mode === 'nofile') {
  progress('compile', 5);
  console.log('Render complete');
} else if (mode === 'ok-litter') {
  // A finished video, and temporary folders the engine did not get to remove.
  temporaries();
  fs.writeFileSync(out, 'fake mp4');
} else if (mode === 'fail') {
  temporaries();
  for (let i = 1; i <= 10; i++) console.error(`Error line ${i}`);
  progress('capture', 10);
  console.error('[INFO] [Render:trace] {"failed":true}');
  fs.writeFileSync(out, 'half');
  process.exitCode = 1;
} else if (mode === 'replay') {
  // What a real engine run printed, then its failing exit.
  process.stdout.write(fs.readFileSync(process.env.FAKE_ENGINE_REPLAY));
  process.exitCode = 1;
} else if (mode === 'replay-killed') {
  // What a real engine printed before a SIGKILL from outside ended it, and what it left.
  temporaries();
  fs.writeSync(1, fs.readFileSync(process.env.FAKE_ENGINE_REPLAY));
  process.kill(process.pid, 'SIGKILL');
} else if (mode === 'replay-done') {
  // What a real engine printed for a render that finished, and the video.
  process.stdout.write(fs.readFileSync(process.env.FAKE_ENGINE_REPLAY));
  fs.writeFileSync(out, 'fake mp4');
} else if (mode === 'hang-lines') {
  temporaries();
  fs.writeFileSync(out, 'partial');
  const helper = spawn('sleep', ['1000'], { stdio: 'ignore' });
  record('helper.pid', String(helper.pid));
  // Like the engine's browsers: a session of its own, and deaf to SIGTERM.
  const browser = spawn('sh', ['-c', 'trap "" TERM; sleep 1000'], { stdio: 'ignore', detached: true });
  record('browser.pid', String(browser.pid));
  // Like the engine, it takes a moment to wind down on SIGTERM, and leaves its browser behind.
  process.on('SIGTERM', () => setTimeout(() => process.exit(1), 1000));
  progress('capture', 10);
  keepAlive();
} else if (mode === 'hang-exit') {
  fs.writeFileSync(out, 'partial');
  fs.closeSync(1);
  fs.closeSync(2);
  record('streams-closed', 'yes');
  keepAlive();
}
)JS";

}  // namespace enginetest

// A stand-in for the engine's command-line script, run by the machine's node like the real one.
// FAKE_ENGINE_MODE picks what `render` does; FAKE_ENGINE_DIR receives its records.
#pragma once

namespace enginetest {

inline constexpr const char* kFakeEngineScript = R"JS(
import fs from 'node:fs';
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
} else if (mode === 'fail') {
  for (let i = 1; i <= 10; i++) console.error(`Error line ${i}`);
  progress('capture', 10);
  console.error('[INFO] [Render:trace] {"failed":true}');
  fs.writeFileSync(out, 'half');
  process.exitCode = 1;
} else if (mode === 'replay') {
  // What a real engine run printed, then its failing exit.
  process.stdout.write(fs.readFileSync(process.env.FAKE_ENGINE_REPLAY));
  process.exitCode = 1;
} else if (mode === 'hang-lines') {
  // Like the real engine: frames and the unfinished output in folders beside the output.
  const renders = out.slice(0, out.lastIndexOf('/'));
  const base = out.slice(out.lastIndexOf('/') + 1).replace(/\.mp4$/, '');
  fs.mkdirSync(`${renders}/work-5f0c-abc123`);
  fs.writeFileSync(`${renders}/work-5f0c-abc123/frame-0001.png`, 'png');
  fs.mkdirSync(`${renders}/.${base}.hf-transaction-Xy12ab`);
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

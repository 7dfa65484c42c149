// The application started by a test with WebKit's inspector server, and WebKitWebDriver attached
// to it (--target): WebDriver ends its session when the page's web process ends, and a new
// session then reaches the same window. Also the web processes below the application, and their
// ending as a crash ends them.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, realpathSync } from 'node:fs';
import { Builder } from 'selenium-webdriver';
import { APP, freePort, scaled, waitFor } from './harness.mjs';
import { appProcess, descendants } from './proc_tree.mjs';

// A check asked while the page is being replaced may meet the page that went: it is asked again.
export const tolerant = (check) => async () => {
  try {
    return await check();
  } catch {
    return false;
  }
};

// `env` adds to the private home's environment. `session()` opens a WebDriver session on the
// window as it is; `close()` ends the application and the driver.
export async function launchInspected(home, env = {}) {
  const inspector = await freePort();
  const proc = spawn(realpathSync(APP), ['--automation'], {
    env: { ...home.env, ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
    stdio: 'ignore',
  });
  const exited = new Promise((resolve) => proc.once('exit', resolve));
  const port = await freePort();
  const driverProc = spawn('WebKitWebDriver', [`--port=${port}`, `--target=127.0.0.1:${inspector}`], { env: home.env, stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  return {
    // `previous`: the session on a page that went, which WebDriver ends as it is next used.
    async session(previous) {
      try {
        await previous?.getCurrentUrl();
      } catch {
        // Ended.
      }
      // Until the application's inspector server answers.
      const driver = await waitFor(async () => {
        try {
          return await new Builder().usingServer(base).withCapabilities({ browserName: 'Glimmerdeck' }).build();
        } catch {
          return null;
        }
      }, 'a WebDriver session on the window');
      await driver.manage().setTimeouts({ script: scaled(300000) });
      await waitFor(
        tolerant(() => driver.executeScript('return document.readyState === "complete" && !!window.__GD__')),
        'the page',
      );
      return driver;
    },
    // Ends the application as the user quits it, and waits until it has gone.
    async close() {
      driverProc.kill('SIGTERM');
      proc.kill('SIGTERM');
      await waitFor(() => exited.then(() => true), 'the application gone');
    },
  };
}

// The web processes below the application (the page's, and any WebKit keeps ready).
export function webProcesses(home) {
  const proc = appProcess(APP, home.env.GLIMMERDECK_TEST_LOG);
  assert.ok(proc, 'the application process');
  const comm = (pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    } catch {
      return '';
    }
  };
  return [...descendants(proc.pid).values()].filter((p) => comm(p.pid) === 'WebKitWebProces');
}

// Ends every web process of the application with SIGKILL, as a crash ends one.
export function killWebProcesses(home) {
  const found = webProcesses(home);
  assert.ok(found.length > 0, 'a web process below the application');
  for (const p of found) {
    try {
      process.kill(p.pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
}

// Drives the real preview runtime page from a test: a sandboxed frame in the application's
// page, loaded from the preview scheme, spoken to with the preview protocol, and a log of
// every message that reaches the top page (from the frame or from anywhere else).
import { scaled } from './harness.mjs';

// Adds the frame and waits for its first "ready" answer to a hello.
export async function openRuntimeFrame(driver, id = 'runtime-under-test') {
  await driver.executeAsyncScript(
    `
    const [id, done] = arguments;
    const frame = document.createElement('iframe');
    frame.id = id;
    frame.setAttribute('sandbox', 'allow-scripts');
    frame.style.cssText = 'position:fixed;right:0;bottom:0;width:480px;height:270px;border:0;z-index:99';
    frame.src = window.__GD__.previewUrl('runtime.html');
    const log = [];
    window.__runtime = { frame, log, nextId: 1000 };
    window.addEventListener('message', (e) => {
      log.push({ fromFrame: e.source === frame.contentWindow, data: e.data, at: performance.now() });
    });
    document.body.appendChild(frame);
    const hello = setInterval(() => frame.contentWindow.postMessage({ type: 'hello' }, '*'), 100);
    const check = setInterval(() => {
      if (log.some((m) => m.fromFrame && m.data && m.data.type === 'ready')) {
        clearInterval(hello);
        clearInterval(check);
        done(true);
      }
    }, 20);`,
    id,
  );
}

// Sends one request and waits for its answer ("done" or "linted"); returns the answer, the
// "error" messages that came between, and the milliseconds it took. The limit (scaled) only
// guards against an answer that never comes.
export function request(driver, message, timeoutMs = 120000) {
  return driver.executeAsyncScript(
    `
    const [message, timeoutMs, done] = arguments;
    const rt = window.__runtime;
    const id = rt.nextId++;
    const start = performance.now();
    const from = rt.log.length;
    rt.frame.contentWindow.postMessage(Object.assign({}, message, { id }), '*');
    const timer = setInterval(() => {
      const seen = rt.log.slice(from).filter((m) => m.fromFrame);
      const answer = seen.find((m) => m.data && (m.data.type === 'done' || m.data.type === 'linted') && m.data.id === id);
      if (answer || performance.now() - start > timeoutMs) {
        clearInterval(timer);
        done({
          answer: answer ? answer.data : null,
          errors: seen.filter((m) => m.data && m.data.type === 'error' && m.at <= (answer ? answer.at : Infinity)).map((m) => m.data.message),
          ms: (answer ? answer.at : performance.now()) - start,
        });
      }
    }, 10);`,
    message,
    scaled(timeoutMs),
  );
}

export const load = (driver, html, rootId) => request(driver, { type: 'load', html, rootId });

// Messages that reached the top page from elsewhere than the frame, since `from`.
export function foreignMessages(driver) {
  return driver.executeScript('return window.__runtime.log.filter((m) => !m.fromFrame).map((m) => m.data)');
}

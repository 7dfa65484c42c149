// A chat at the size limit of chat.json, in the newest project, so that the window opens it at
// the start: the page is never ended for it and answers, the last entry shows, scrolling up
// reaches the first entry, a switch away and back opens it again, and so does the next start.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { createProjects, invoke, privateHome, screenshots, waitFor } from './harness.mjs';
import { launchInspected, tolerant } from './inspected_app.mjs';
import { CHAT_LIMIT, FIRST_TEXT, LAST_TEXT, writeLongChat } from './long_chat_file.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const good = readFileSync(join(here, 'fixtures', 'compositions', 'good.html'), 'utf8');
const count = (text, line) => text.split('\n').filter((l) => l.startsWith(line)).length;

// Whether the log shows, within its visible part, the entry whose text starts with `text`.
const SHOWS = `
  const [text] = arguments;
  const log = document.querySelector('.chat-log');
  if (!log) return false;
  const view = log.getBoundingClientRect();
  return [...log.querySelectorAll('.chat-entries > .message')].some((m) => {
    const box = m.getBoundingClientRect();
    return (m.querySelector('p')?.textContent ?? '').startsWith(text) && box.bottom > view.top && box.top < view.bottom;
  });`;

describe('a chat at the size limit in the newest project', () => {
  let home;
  let app;
  let short;
  let long;

  before(async () => {
    home = privateHome();
    [short, long] = await createProjects(home, ['Short chat', 'Long chat']);
    writeFileSync(join(short.dir, 'index.html'), good);
    writeFileSync(join(long.dir, 'index.html'), good);
    writeLongChat(join(long.dir, '.glimmerdeck', 'chat.json'), CHAT_LIMIT);
  });

  after(async () => {
    await app?.close();
    await home?.remove();
  });

  // The window as it starts: the long chat open with its last entry in view, and the page
  // answering a call.
  async function opened() {
    const d = await app.session();
    await waitFor(
      tolerant(() => d.executeScript(`return document.querySelector('.project-item.active')?.dataset.project ?? null`)),
      'a project open',
    );
    assert.equal(await d.executeScript(`return document.querySelector('.project-item.active').dataset.project`), long.meta.id);
    await waitFor(
      tolerant(() => d.executeScript(SHOWS, LAST_TEXT)),
      'the last entry in view',
    );
    assert.ok((await invoke(d, 'settings_get')).ok);
    return d;
  }

  test('opens at the start without ending the page, reaches every entry, and opens again at the next start', async () => {
    const loadsBefore = count(home.log(), 'page-loaded');
    app = await launchInspected(home);
    let d = await opened();
    await screenshots(d, 'long-chat-end');

    // Scrolled up, older entries come in piece by piece above the view until the first one.
    await waitFor(
      async () => {
        await d.executeScript(`document.querySelector('.chat-log').scrollTop = 0`);
        return d.executeScript(SHOWS, FIRST_TEXT);
      },
      'the first entry after scrolling up',
      600000,
    );
    assert.equal(await d.executeScript(`return document.querySelector('.chat-older')`), null);
    // Only the entries near the view are in the document.
    assert.ok((await d.executeScript(`return document.querySelectorAll('.chat-entries > .message').length`)) < 200);
    await screenshots(d, 'long-chat-start');

    // Away to the short chat and back: the long one opens at its end again.
    await d.executeScript(`document.querySelector('.project-item[data-project="${short.meta.id}"] .project-name').click()`);
    await waitFor(
      () => d.executeScript(`return document.querySelector('.project-item.active')?.dataset.project === arguments[0]`, short.meta.id),
      'the short chat open',
    );
    await d.executeScript(`document.querySelector('.project-item[data-project="${long.meta.id}"] .project-name').click()`);
    await waitFor(
      tolerant(() => d.executeScript(SHOWS, LAST_TEXT)),
      'the last entry in view after the switch',
    );
    assert.ok((await invoke(d, 'settings_get')).ok);

    // The next start opens the same project the same way.
    await app.close();
    app = await launchInspected(home);
    d = await opened();
    await waitFor(async () => {
      await d.executeScript(`document.querySelector('.chat-log').scrollTop = 0`);
      return (
        (await d.executeScript(`return document.querySelectorAll('.chat-entries > .message').length`)) > 0 &&
        (await invoke(d, 'settings_get')).ok
      );
    }, 'the page answering after a scroll');

    // In all of it the page was never ended or found unanswering, and loaded once a start.
    const log = home.log();
    assert.equal(count(log, 'web-process-terminated'), 0, log);
    assert.equal(count(log, 'page-unresponsive'), 0, log);
    assert.equal(count(log, 'page-loaded'), loadsBefore + 2, log);
    assert.ok(readFileSync(join(long.dir, '.glimmerdeck', 'chat.json')).length === CHAT_LIMIT);
  });
});

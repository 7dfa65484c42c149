// The player's controls as the viewer sees them: what is drawn while they are shown or faded,
// and which changes of playing state reach them.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HIDDEN_CLASS, PAUSE_SHOWN_AFTER_MS, quietControls } from './controls';

function setup() {
  const drawn: string[] = [];
  const api = {
    updateTime: (t: number, d: number) => drawn.push(`time ${t}/${d}`),
    updatePlaying: (p: boolean) => drawn.push(p ? 'playing' : 'paused'),
  };
  const panel = document.createElement('div');
  const quiet = quietControls(api, panel, {
    watch: (changed) => new MutationObserver(changed).observe(panel, { attributes: true, attributeFilter: ['class'] }),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  });
  const flush = () => new Promise<void>((resolve) => queueMicrotask(resolve));
  return {
    api,
    drawn,
    hide: async () => {
      panel.classList.add(HIDDEN_CLASS);
      await flush();
    },
    show: async () => {
      panel.classList.remove(HIDDEN_CLASS);
      await flush();
    },
    // What the player does when asked to pause: it draws the pause, then announces it.
    pause: () => {
      api.updatePlaying(false);
      quiet.paused();
    },
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the time display', () => {
  it('is drawn when it changes, not when a report repeats it', () => {
    const c = setup();
    c.api.updateTime(0, 2);
    c.api.updateTime(0, 2);
    c.api.updateTime(0.5, 2);
    c.api.updateTime(0.5, 3);
    expect(c.drawn).toEqual(['time 0/2', 'time 0.5/2', 'time 0.5/3']);
  });

  it('is not drawn while the controls are faded out, and catches up when they show', async () => {
    const c = setup();
    c.api.updateTime(0, 2);
    await c.hide();
    c.api.updateTime(0.1, 2);
    c.api.updateTime(0.2, 2);
    expect(c.drawn).toEqual(['time 0/2']);
    await c.show();
    expect(c.drawn).toEqual(['time 0/2', 'time 0.2/2']);
    // Showing again with nothing new draws nothing.
    await c.hide();
    await c.show();
    expect(c.drawn).toEqual(['time 0/2', 'time 0.2/2']);
  });
});

describe('the playing state', () => {
  it('shows playing at once and a requested pause at once', () => {
    const c = setup();
    c.api.updatePlaying(true);
    c.pause();
    c.api.updatePlaying(true);
    expect(c.drawn).toEqual(['playing', 'paused', 'playing']);
  });

  it("does not show a loop's restart: a pause reported and undone within the wait", () => {
    const c = setup();
    c.api.updatePlaying(true);
    // The restart: a seek (paused), a play, then the composition's late reports.
    c.api.updatePlaying(false);
    c.api.updatePlaying(true);
    vi.advanceTimersByTime(10);
    c.api.updatePlaying(false);
    vi.advanceTimersByTime(10);
    c.api.updatePlaying(true);
    vi.advanceTimersByTime(PAUSE_SHOWN_AFTER_MS * 4);
    expect(c.drawn).toEqual(['playing']);
  });

  it('shows a pause that lasts, once the wait is over', () => {
    const c = setup();
    c.api.updatePlaying(true);
    c.api.updatePlaying(false);
    vi.advanceTimersByTime(PAUSE_SHOWN_AFTER_MS - 1);
    c.api.updatePlaying(false);
    expect(c.drawn).toEqual(['playing']);
    vi.advanceTimersByTime(1);
    expect(c.drawn).toEqual(['playing', 'paused']);
  });
});

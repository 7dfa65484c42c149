// What the preview view sends to the frame for a sequence of assembly results.
import { describe, expect, it } from 'vitest';
import { assembleComposition } from './assemble';
import { PreviewLoader } from './previewLoader';

const doc = (id: string, w = 1920, h = 1080) =>
  `<div data-composition-id="${id}" data-width="${w}" data-height="${h}" data-duration="3"></div>`;

function setup() {
  const log: string[] = [];
  const answers: ((error: string | null) => void)[] = [];
  const slow: (() => void)[] = [];
  let loading = false;
  const loader = new PreviewLoader({
    setError: (text) => log.push(`error ${text}`),
    setAspect: (aspect) => log.push(`aspect ${aspect}`),
    setLoading: (value) => {
      // Only changes are logged: the view draws the same for a repeated value.
      if (value !== loading) log.push(value ? 'loading' : 'loaded');
      loading = value;
    },
    load: (document, rootId, onLoading) => {
      log.push(`load ${rootId}`);
      slow.push(onLoading);
      return new Promise((resolve) => answers.push(resolve));
    },
  });
  const show = (files: Record<string, string>) => loader.handle(assembleComposition(files, null));
  return { log, answers, slow, show, loader };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('PreviewLoader', () => {
  it('loads a new document once, with its aspect ratio and the error cleared', () => {
    const t = setup();
    t.show({ 'index.html': doc('a', 1080, 1920) });
    t.show({ 'index.html': doc('a', 1080, 1920) });
    expect(t.log).toEqual(['aspect 1080 / 1920', 'error null', 'load a']);
  });

  it('shows nothing and sends nothing without index.html', () => {
    const t = setup();
    t.show({});
    t.show({ 'style.css': 'a{}' });
    expect(t.log).toEqual([]);
  });

  it('shows a failure without loading, follows a changed failure, and reloads once it is fixed', () => {
    const t = setup();
    t.show({ 'index.html': doc('a') });
    t.show({ 'index.html': '<p>' });
    t.show({ 'index.html': `<script src="x.js"></script>${doc('a')}` });
    t.show({ 'index.html': doc('a') });
    expect(t.log).toEqual([
      'aspect 1920 / 1080',
      'error null',
      'load a',
      'error No element has data-composition-id. The root element needs one.',
      'error x.js is linked from index.html but does not exist.',
      'aspect 1920 / 1080',
      'error null',
      'load a',
    ]);
  });

  it('a failure after a missing index.html shows as soon as index.html exists', () => {
    const t = setup();
    t.show({});
    t.show({ 'index.html': '<p>' });
    expect(t.log).toEqual(['error No element has data-composition-id. The root element needs one.']);
  });

  it("takes a load's error only while no newer result was handled", async () => {
    const t = setup();
    t.show({ 'index.html': doc('a') });
    t.show({ 'index.html': doc('b') });
    t.answers[0]('old error');
    await flush();
    t.answers[1]('new error');
    await flush();
    expect(t.log.filter((l) => l.startsWith('error'))).toEqual(['error null', 'error null', 'error new error']);
  });

  it('a slow load shows that it is still loading, with no error, until its answer clears it', async () => {
    const t = setup();
    t.show({ 'index.html': doc('a') });
    t.slow[0]();
    expect(t.log).toEqual(['aspect 1920 / 1080', 'error null', 'load a', 'loading']);
    t.answers[0](null);
    await flush();
    expect(t.log).toEqual(['aspect 1920 / 1080', 'error null', 'load a', 'loading', 'loaded']);
  });

  it("a slow load's late error replaces the notice with the error", async () => {
    const t = setup();
    t.show({ 'index.html': doc('a') });
    t.slow[0]();
    t.answers[0]('TypeError: x');
    await flush();
    expect(t.log.slice(-2)).toEqual(['loaded', 'error TypeError: x']);
  });

  it('an overtaken or disposed load no longer says it is loading, and a newer result ends the notice', async () => {
    const t = setup();
    t.show({ 'index.html': doc('a') });
    t.slow[0]();
    t.show({ 'index.html': doc('b') });
    expect(t.log.slice(-4)).toEqual(['aspect 1920 / 1080', 'error null', 'loaded', 'load b']);
    t.slow[0]();
    t.answers[0]('old error');
    await flush();
    expect(t.log.at(-1)).toBe('load b');
    t.loader.dispose();
    t.slow[1]();
    t.answers[1]('error of a frame that is gone');
    await flush();
    expect(t.log.at(-1)).toBe('load b');
  });

  it('drops the answer of a load overtaken by a failure', async () => {
    const t = setup();
    t.show({ 'index.html': doc('a') });
    t.show({ 'index.html': '<p>' });
    t.answers[0]('answer');
    await flush();
    expect(t.log.at(-1)).toBe('error No element has data-composition-id. The root element needs one.');
  });
});

// The render bar's progress texts and the Save As file name.
import { describe, expect, it } from 'vitest';
import { progressView, saveAsFileName } from './renderBarText';

const es = (t: string) => ({ 'Drawing frames': 'Dibujando fotogramas', 'New video': 'Vídeo nuevo' })[t] ?? t;

describe('progressView', () => {
  it.each([
    ['Drawing frames', 33.5, { fill: '33.5%', ariaLabel: 'Drawing frames, 34%', text: 'Dibujando fotogramas · 34%' }],
    ['Getting ready', 0, { fill: '0%', ariaLabel: 'Getting ready, 0%', text: 'Getting ready · 0%' }],
    ['Finishing', 99.49, { fill: '99.49%', ariaLabel: 'Finishing, 99%', text: 'Finishing · 99%' }],
  ])('%s %s', (label, percent, view) => expect(progressView(label, percent, es)).toEqual(view));
});

describe('saveAsFileName', () => {
  it.each([
    ['Launch teaser', 'Launch teaser.mp4'],
    ['New video', 'Vídeo nuevo.mp4'],
    ['', 'video.mp4'],
  ])('%j', (title, name) => expect(saveAsFileName(title, es)).toBe(name));
});

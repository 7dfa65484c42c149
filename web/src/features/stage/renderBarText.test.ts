// The render bar's progress texts and the Save As file name.
import { describe, expect, it } from 'vitest';
import { nativeMessageText, progressView, saveAsFileName } from './renderBarText';

const es = (t: string) => ({ 'Drawing frames': 'Dibujando fotogramas', 'New video': 'Vídeo nuevo' })[t] ?? t;

describe('progressView', () => {
  it.each([
    ['Drawing frames', 33.5, { fill: '33.5%', ariaLabel: 'Drawing frames, 34%', text: 'Dibujando fotogramas · 34%' }],
    ['Getting ready', 0, { fill: '0%', ariaLabel: 'Getting ready, 0%', text: 'Getting ready · 0%' }],
    ['Finishing', 99.49, { fill: '99.49%', ariaLabel: 'Finishing, 99%', text: 'Finishing · 99%' }],
  ])('%s %s', (label, percent, view) => expect(progressView(label, percent, es)).toEqual(view));
});

describe('nativeMessageText', () => {
  const spanish = (t: string) =>
    ({
      'The video engine was stopped before it finished the video.': 'El motor de video fue detenido antes de terminar el video.',
      'The render stopped without saying why.': 'La exportación se detuvo sin indicar el motivo.',
    })[t] ?? t;
  it.each([
    // The native side's sentence before the engine's own lines is translated on its own line.
    [
      'The video engine was stopped before it finished the video.\nLow disk space\nEnded by signal 9 (SIGKILL).',
      'El motor de video fue detenido antes de terminar el video.\nLow disk space\nEnded by signal 9 (SIGKILL).',
    ],
    ['The render stopped without saying why.', 'La exportación se detuvo sin indicar el motivo.'],
    ['Low disk space\n\nFFmpeg not found', 'Low disk space\n\nFFmpeg not found'],
  ])('%j', (message, shown) => expect(nativeMessageText(message, spanish)).toBe(shown));
});

describe('saveAsFileName', () => {
  it.each([
    ['Launch teaser', 'Launch teaser.mp4'],
    ['New video', 'Vídeo nuevo.mp4'],
    ['', 'video.mp4'],
  ])('%j', (title, name) => expect(saveAsFileName(title, es)).toBe(name));
});

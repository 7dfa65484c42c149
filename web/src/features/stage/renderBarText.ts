// The render bar's texts: the progress line and its label for assistive technology, the
// failure block's message, and the default file name of Save As.

export type Translate = (text: string) => string;

export interface ProgressView {
  // The track's fill, unrounded, as a CSS width.
  fill: string;
  ariaLabel: string;
  text: string;
}

export function progressView(label: string, percent: number, translateBackendText: Translate): ProgressView {
  const rounded = Math.round(percent);
  return {
    fill: `${percent}%`,
    ariaLabel: `${label}, ${rounded}%`,
    text: `${translateBackendText(label)} · ${rounded}%`,
  };
}

// A native message as the current language shows it: each line on its own, since the native
// side may put a sentence of its own ("The video engine was stopped …") before the engine's
// lines.
export function nativeMessageText(message: string, translateBackendText: Translate): string {
  return message.split('\n').map(translateBackendText).join('\n');
}

export function saveAsFileName(title: string, translateBackendText: Translate): string {
  return `${translateBackendText(title) || 'video'}.mp4`;
}

// The render bar's texts: the progress line and its label for assistive technology, the
// failure block, and the default file name of Save As.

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

export function saveAsFileName(title: string, translateBackendText: Translate): string {
  return `${translateBackendText(title) || 'video'}.mp4`;
}

// The preview runtime page's own texts, which reach the page and the user as they are.

export const PLAYER_FAILED = 'The composition failed to load.';
export const LINT_FAILED = (error: string) => `The linter could not run: ${error}`;

export function noTimelineFor(rootId: string, detail: string): string {
  const text = `No timeline is registered for "${rootId}". End the script with window.__timelines["${rootId}"] = tl.`;
  return detail ? `${text}\n\n${detail}` : text;
}

// The page's only door to the native side: bridge commands, per-call channels, events and the
// shell services, all through the script the shell injects into the top frame.

export interface ShellChannel<T> {
  readonly ref: string;
  onmessage: (event: T) => void;
}

interface Shim {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  channel<T>(onmessage: (event: T) => void): ShellChannel<T>;
  listen(event: string, handler: (e: { event: string; id: number; payload: unknown }) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  convertFileSrc(path: string): string;
  mediaFileSrc(path: string): string;
  appMediaSrc(key: string): string;
  previewUrl(name: string): string;
  previewMediaSrc(path: string): string;
}

declare global {
  interface Window {
    __GD__?: Shim;
  }
}

function shim(): Shim {
  const s = window.__GD__;
  if (!s) throw new Error('The Glimmerdeck shell is not available.');
  return s;
}

// The message of any failure: the native side rejects with its one-sentence text.
export function errorMessage(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

// Calls a bridge command with its argument object; a failure becomes an Error with the
// native side's message.
export async function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await shim().invoke(cmd, args)) as T;
  } catch (reason) {
    throw new Error(errorMessage(reason));
  }
}

export function channel<T>(onmessage: (event: T) => void): ShellChannel<T> {
  return shim().channel(onmessage);
}

export function listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  const s = shim();
  return s.listen(event, (e) => handler(e.payload)).then((id) => () => void s.unlisten(event, id));
}

export const appVersion = () => call<string>('plugin:app|version');
export const openUrl = (url: string) => call<null>('plugin:opener|open_url', { url });

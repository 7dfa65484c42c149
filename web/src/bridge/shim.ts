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

// The message of any failure: the rejection itself when it is a text (the native side's
// one-sentence message), an error's own message, else the value's text form.
export function errorMessage(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

// Calls a bridge command with its argument object; any failure becomes an Error whose message
// is the native side's text.
export async function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await shim().invoke(cmd, args)) as T;
  } catch (reason) {
    throw new Error(errorMessage(reason));
  }
}

// A fresh per-call channel: the handler gets the command's events, in the order sent.
export function channel<T>(onmessage: (event: T) => void): ShellChannel<T> {
  return shim().channel(onmessage);
}

// Listens to a native event from any sender; resolves to the function that stops listening.
export async function listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  const s = shim();
  const id = await s.listen(event, (e) => handler(e.payload));
  return () => void s.unlisten(event, id);
}

// --- shell services (the page's permission grant allows each of these) ---

export const appVersion = () => call<string>('plugin:app|version');
export const openUrl = (url: string) => call<null>('plugin:opener|open_url', { url });
// Tells the shell which project's composition runs in a preview frame (null: none), so that an
// ending of the web process is laid to that composition, or to the page's own work.
export const setLivePreview = (projectId: string | null) => call<null>('plugin:preview|live', { projectId });

export interface DialogFilter {
  name: string;
  extensions: string[];
}

// The native open dialog for several files: null when cancelled, else the chosen paths.
export async function openFilesDialog(options: { title: string; filters: DialogFilter[] }): Promise<string[] | null> {
  const chosen = await call<string | string[] | null>('plugin:dialog|open', { options: { multiple: true, ...options } });
  if (chosen === null) return null;
  return Array.isArray(chosen) ? chosen : [chosen];
}

// The native save dialog: null when cancelled, else the chosen path.
export const saveFileDialog = (options: { defaultPath: string; filters: DialogFilter[] }) =>
  call<string | null>('plugin:dialog|save', { options });

// The native warning dialog; answers the label of the pressed button.
export function messageDialog(options: { title: string; message: string; okLabel?: string }): Promise<string> {
  const buttons = options.okLabel === undefined ? 'YesNo' : { OkCancelCustom: [options.okLabel, 'No'] };
  return call<string>('plugin:dialog|message', { message: options.message, title: options.title, kind: 'warning', buttons });
}

// --- addresses the shell forms; the page never writes them itself ---

// A file under the data folder, through the shell's asset protocol (images).
export const assetUrl = (path: string) => shim().convertFileSrc(path);
// A media file under the data folder, through the address the shell gives media.
export const mediaFileUrl = (path: string) => shim().mediaFileSrc(path);
// A media file of the page's own assets (template clips).
export const appMediaUrl = (key: string) => shim().appMediaSrc(key);
// The preview runtime page under the preview scheme.
export const previewUrl = () => shim().previewUrl('runtime.html');
// A media file served through the preview route.
export const previewMediaUrl = (path: string) => shim().previewMediaSrc(path);

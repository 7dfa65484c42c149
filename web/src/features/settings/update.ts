// The update box of the About section: its text and button for each step of an update check.
import type { UpdateInfo } from '../../bridge/records';

export type UpdateState =
  { kind: 'idle' } | { kind: 'checking' } | { kind: 'done'; info: UpdateInfo } | { kind: 'failed'; message: string };

export interface UpdateBox {
  text: { key: string; params?: Record<string, string> } | { message: string };
  button: 'download' | 'check';
  disabled: boolean;
  failed: boolean;
}

export function updateBox(s: UpdateState): UpdateBox {
  switch (s.kind) {
    case 'idle':
      return { text: { key: 'updateIdle' }, button: 'check', disabled: false, failed: false };
    case 'checking':
      return { text: { key: 'updateChecking' }, button: 'check', disabled: true, failed: false };
    case 'done':
      return s.info.available
        ? { text: { key: 'updateAvailable', params: { version: s.info.latest } }, button: 'download', disabled: false, failed: false }
        : { text: { key: 'updateLatest' }, button: 'check', disabled: false, failed: false };
    case 'failed':
      return { text: { message: s.message }, button: 'check', disabled: false, failed: true };
  }
}

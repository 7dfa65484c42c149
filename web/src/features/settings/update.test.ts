// The update box's text and button for each step of a check.
import { describe, it, expect } from 'vitest';
import { updateBox } from './update';

describe('updateBox', () => {
  const info = { current: '5.0.6', latest: '5.0.7', available: true, url: 'https://x' };
  it.each([
    [{ kind: 'idle' } as const, { key: 'updateIdle' }, 'check', false, false],
    [{ kind: 'checking' } as const, { key: 'updateChecking' }, 'check', true, false],
    [{ kind: 'done', info } as const, { key: 'updateAvailable', params: { version: '5.0.7' } }, 'download', false, false],
    [{ kind: 'done', info: { ...info, available: false } } as const, { key: 'updateLatest' }, 'check', false, false],
    [{ kind: 'failed', message: 'boom' } as const, { message: 'boom' }, 'check', false, true],
  ])('%o', (state, text, button, disabled, failed) => {
    expect(updateBox(state)).toEqual({ text, button, disabled, failed });
  });
});

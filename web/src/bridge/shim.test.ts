// The call wrapper turns every kind of rejection into an Error with the native side's text.
import { afterEach, describe, expect, it } from 'vitest';
import { call, errorMessage } from './shim';
import { confirmDialog } from '../features/confirm/confirm';

describe('errorMessage', () => {
  it.each([
    ['That project no longer exists.', 'That project no longer exists.'],
    [new Error('m'), 'm'],
    [42, '42'],
    [null, 'null'],
    [{}, '[object Object]'],
  ])('%s', (reason, text) => expect(errorMessage(reason)).toBe(text));
});

describe('call', () => {
  afterEach(() => {
    delete window.__GD__;
  });
  it('rejects with the plain text as the message and passes the arguments on', async () => {
    const seen: unknown[] = [];
    window.__GD__ = {
      invoke: (cmd: string, args: unknown) => {
        seen.push([cmd, args]);
        return Promise.reject('Command x not found');
      },
    } as never;
    await expect(call('x', { a: 1 })).rejects.toThrow(new Error('Command x not found'));
    expect(seen).toEqual([['x', { a: 1 }]]);
  });
});

describe('the confirmation dialog', () => {
  afterEach(() => {
    delete window.__GD__;
  });
  it.each([
    [undefined, 'Yes', 'YesNo', true],
    [undefined, 'No', 'YesNo', false],
    ['Disconnect', 'Disconnect', { OkCancelCustom: ['Disconnect', 'No'] }, true],
    ['Disconnect', 'No', { OkCancelCustom: ['Disconnect', 'No'] }, false],
    ['Disconnect', 'Yes', { OkCancelCustom: ['Disconnect', 'No'] }, false],
  ])('OK label %s, answer %s', async (okLabel, answer, buttons, yes) => {
    const seen: unknown[] = [];
    window.__GD__ = {
      invoke: (cmd: string, args: unknown) => {
        seen.push([cmd, args]);
        return Promise.resolve(answer);
      },
    } as never;
    expect(await confirmDialog('Delete video', 'Delete "x"?', okLabel)).toBe(yes);
    expect(seen).toEqual([['plugin:dialog|message', { message: 'Delete "x"?', title: 'Delete video', kind: 'warning', buttons }]]);
  });
});

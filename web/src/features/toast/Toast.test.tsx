// The toast at the keyboard: announced, closed by its button or by Escape (Escape in a dialog
// closes the dialog, Escape in the toast closes the toast alone), the focus given back when it
// closes from inside, and the room it takes published for the dialogs' layout.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { render as preactRender } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { useModal } from '../dialog/modal';
import { Toast } from './Toast';

// A dialog that holds the keyboard and closes on Escape, as the settings dialog does.
function Dialog(props: { onClose: () => void }) {
  const layer = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  useModal(layer, box);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && props.onClose();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [props]);
  return (
    <div ref={layer}>
      <div ref={box} role="dialog" tabIndex={-1}>
        <button type="button">inside</button>
      </div>
    </div>
  );
}

function Page(props: { text: string | null; dialog: boolean; onDismiss: () => void; onCloseDialog?: () => void }) {
  return (
    <div class="app">
      <button type="button" class="behind">
        behind
      </button>
      {props.dialog && <Dialog onClose={props.onCloseDialog ?? (() => undefined)} />}
      <Toast text={props.text} onDismiss={props.onDismiss} />
    </div>
  );
}

afterEach(cleanup);

const escape = (target: Element) => fireEvent.keyDown(target, { key: 'Escape' });

describe('the toast', () => {
  it('is announced and closes with its own button', () => {
    const dismiss = vi.fn();
    render(<Page text="Could not save settings." dialog={false} onDismiss={dismiss} />);
    const alert = screen.getByRole('alert');
    expect([alert.textContent, alert.getAttribute('aria-live'), alert.getAttribute('aria-atomic')]).toEqual([
      'Could not save settings.',
      'assertive',
      'true',
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Close message' }));
    expect(dismiss).toHaveBeenCalledTimes(1);
  });

  it('closes on Escape anywhere while no dialog is open', () => {
    const dismiss = vi.fn();
    render(<Page text="boom" dialog={false} onDismiss={dismiss} />);
    escape(document.querySelector('.behind')!);
    expect(dismiss).toHaveBeenCalledTimes(1);
  });

  it('takes Escape from the moment it is drawn, before the next frame', () => {
    // Drawn as the page draws it, with no test wrapper that runs the pending effects at once.
    const host = document.createElement('div');
    document.body.append(host);
    const dismiss = vi.fn();
    preactRender(<Page text="boom" dialog={false} onDismiss={dismiss} />, host);
    escape(host.querySelector('.behind')!);
    expect(dismiss).toHaveBeenCalledTimes(1);
    preactRender(null, host);
    host.remove();
  });

  it('over a dialog: Escape in the dialog closes the dialog, Escape in the toast the toast alone', () => {
    const dismiss = vi.fn();
    const closeDialog = vi.fn();
    render(<Page text="boom" dialog={true} onDismiss={dismiss} onCloseDialog={closeDialog} />);
    escape(screen.getByRole('button', { name: 'inside' }));
    expect([closeDialog.mock.calls.length, dismiss.mock.calls.length]).toEqual([1, 0]);
    const close = screen.getByRole('button', { name: 'Close message' });
    close.focus();
    expect(document.activeElement).toBe(close);
    escape(close);
    expect([closeDialog.mock.calls.length, dismiss.mock.calls.length]).toEqual([1, 1]);
  });

  it('gives the focus back to where it came from when it closes from inside', () => {
    const view = render(<Page text="boom" dialog={false} onDismiss={() => undefined} />);
    const behind = document.querySelector<HTMLElement>('.behind')!;
    behind.focus();
    const close = screen.getByRole('button', { name: 'Close message' });
    fireEvent.focusIn(close, { relatedTarget: behind });
    close.focus();
    view.rerender(<Page text={null} dialog={false} onDismiss={() => undefined} />);
    expect(document.activeElement).toBe(behind);
  });

  it('publishes the room it takes while it shows, and takes it back when it goes', () => {
    const view = render(<Page text="boom" dialog={false} onDismiss={() => undefined} />);
    expect(document.documentElement.style.getPropertyValue('--toast-room')).toMatch(/^\d+px$/);
    view.rerender(<Page text={null} dialog={false} onDismiss={() => undefined} />);
    expect(document.documentElement.style.getPropertyValue('--toast-room')).toBe('');
  });
});

// Dialogs that hold the keyboard: the page behind is inert while one is open, the top one of two
// holds it, the toast stays usable, and each closing gives the focus back to its opener.
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '@testing-library/preact';
import { useRef } from 'preact/hooks';
import { useModal } from './modal';

function Dialog(props: { name: string }) {
  const layer = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  useModal(layer, box);
  return (
    <div ref={layer} class={`layer-${props.name}`}>
      <div ref={box} role="dialog" tabIndex={-1} aria-label={props.name}>
        <button type="button">{`inside ${props.name}`}</button>
      </div>
    </div>
  );
}

function Page(props: { first: boolean; second: boolean }) {
  return (
    <div class="app">
      <button type="button" class="opener">
        open
      </button>
      <main class="behind">text</main>
      {props.first && <Dialog name="first" />}
      {props.second && <Dialog name="second" />}
      <div class="toast" data-over-dialogs="">
        toast
      </div>
    </div>
  );
}

afterEach(cleanup);

const inert = (selector: string) => document.querySelector(selector)!.hasAttribute('inert');

describe('a dialog over the page', () => {
  it('makes the rest inert, keeps the toast, and gives the focus back on closing', () => {
    const view = render(<Page first={false} second={false} />);
    (document.querySelector('.opener') as HTMLElement).focus();
    view.rerender(<Page first={true} second={false} />);
    expect(document.activeElement?.getAttribute('aria-label')).toBe('first');
    expect([inert('.opener'), inert('.behind'), inert('.toast'), inert('.layer-first')]).toEqual([true, true, false, false]);

    (document.querySelector('.layer-first button') as HTMLElement).focus();
    view.rerender(<Page first={true} second={true} />);
    expect(document.activeElement?.getAttribute('aria-label')).toBe('second');
    expect([inert('.layer-first'), inert('.behind'), inert('.layer-second')]).toEqual([true, true, false]);

    view.rerender(<Page first={true} second={false} />);
    expect(document.activeElement?.textContent).toBe('inside first');
    expect([inert('.layer-first'), inert('.behind')]).toEqual([false, true]);

    view.rerender(<Page first={false} second={false} />);
    expect(document.activeElement?.className).toBe('opener');
    expect(document.querySelectorAll('[inert]')).toHaveLength(0);
  });

  it('a dialog that closes under another leaves the keyboard with the one on top', () => {
    const view = render(<Page first={true} second={true} />);
    view.rerender(<Page first={false} second={true} />);
    expect([inert('.behind'), inert('.opener'), inert('.layer-second')]).toEqual([true, true, false]);
    expect(document.activeElement?.getAttribute('aria-label')).toBe('second');
  });
});

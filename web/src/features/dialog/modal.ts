// A dialog over the page holds the keyboard while it is open: everything outside its layer is
// inert (no focus, no click, no key reaches it), Tab and Shift+Tab cycle through the dialog's own
// controls, and on closing the focus goes back to the element that had it when the dialog opened.
// Several dialogs may be open at once (What's new over Settings): the one drawn on top, the last
// in document order, is the one that holds the keyboard. An element marked `data-over-dialogs`
// (the toast) stays usable over every dialog, and its controls join the top dialog's Tab cycle.
import { useLayoutEffect, type MutableRef } from 'preact/hooks';

interface OpenDialog {
  // The element over the page (the backdrop); everything outside it becomes inert.
  layer: HTMLElement;
  // The dialog box: it takes the focus on opening.
  box: HTMLElement;
  opener: HTMLElement | null;
}

const openDialogs: OpenDialog[] = [];
// The elements this module made inert, so that it only ever clears its own marks.
const madeInert = new Set<Element>();

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'iframe',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

// True while a dialog holds the keyboard.
export function dialogOpen(): boolean {
  return openDialogs.length > 0;
}

// The box of the dialog that holds the keyboard, if one does.
export function topDialogBox(): HTMLElement | null {
  return topmost()?.box ?? null;
}

function topmost(): OpenDialog | null {
  let top: OpenDialog | null = null;
  for (const d of openDialogs) {
    if (!top || top.layer.compareDocumentPosition(d.layer) & Node.DOCUMENT_POSITION_FOLLOWING) top = d;
  }
  return top;
}

// The controls of the dialog that Tab can reach, in document order.
export function tabbable(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.tabIndex >= 0 && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden',
  );
}

// Makes every sibling of the top layer and of each of its ancestors inert, and clears the marks
// that no longer apply.
function applyInert() {
  const top = topmost();
  const wanted = new Set<Element>();
  if (top) {
    for (let node: Element = top.layer; node.parentElement && node !== document.body; node = node.parentElement) {
      for (const sibling of node.parentElement.children) {
        if (sibling !== node && !sibling.hasAttribute('data-over-dialogs')) wanted.add(sibling);
      }
    }
  }
  for (const el of madeInert) {
    if (!wanted.has(el)) {
      el.removeAttribute('inert');
      madeInert.delete(el);
    }
  }
  for (const el of wanted) {
    if (!el.hasAttribute('inert')) {
      el.setAttribute('inert', '');
      madeInert.add(el);
    }
  }
}

function onKeyDown(e: KeyboardEvent) {
  const top = topmost();
  if (!top || e.key !== 'Tab' || e.altKey || e.ctrlKey || e.metaKey) return;
  const over = [...document.querySelectorAll<HTMLElement>('[data-over-dialogs]')];
  const items = [top.box, ...over].flatMap(tabbable);
  const active = document.activeElement as HTMLElement | null;
  const inside = active !== null && (top.box.contains(active) || over.some((el) => el.contains(active)));
  if (items.length === 0) {
    e.preventDefault();
    top.box.focus({ preventScroll: true });
    return;
  }
  const first = items[0];
  const last = items[items.length - 1];
  if (e.shiftKey && (!inside || active === first || active === top.box)) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && (!inside || active === last)) {
    e.preventDefault();
    first.focus();
  }
}

// Focus that lands outside the top dialog (a script, or an element the page adds) is brought back.
function onFocusIn(e: FocusEvent) {
  const top = topmost();
  const target = e.target as Element | null;
  if (!top || !target || top.layer.contains(target) || target.closest?.('[data-over-dialogs]')) return;
  top.box.focus({ preventScroll: true });
}

function listen(on: boolean) {
  if (on) {
    document.addEventListener('keydown', onKeyDown, true);
    document.addEventListener('focusin', onFocusIn, true);
  } else {
    document.removeEventListener('keydown', onKeyDown, true);
    document.removeEventListener('focusin', onFocusIn, true);
  }
}

// Holds the keyboard in `box` (a dialog inside its backdrop `layer`) while the calling component
// is mounted.
export function useModal(layer: MutableRef<HTMLElement | null>, box: MutableRef<HTMLElement | null>) {
  useLayoutEffect(() => {
    const layerEl = layer.current;
    const boxEl = box.current;
    if (!layerEl || !boxEl) return;
    const active = document.activeElement;
    const entry: OpenDialog = {
      layer: layerEl,
      box: boxEl,
      opener: active instanceof HTMLElement && active !== document.body ? active : null,
    };
    if (openDialogs.length === 0) listen(true);
    openDialogs.push(entry);
    applyInert();
    if (topmost() === entry && !boxEl.contains(document.activeElement)) boxEl.focus({ preventScroll: true });
    return () => {
      const wasTop = topmost() === entry;
      openDialogs.splice(openDialogs.indexOf(entry), 1);
      applyInert();
      if (openDialogs.length === 0) listen(false);
      if (!wasTop) return;
      const next = topmost();
      const opener = entry.opener;
      if (opener && opener.isConnected && !opener.closest('[inert]') && (!next || next.layer.contains(opener))) {
        opener.focus({ preventScroll: true });
      } else if (next) {
        next.box.focus({ preventScroll: true });
      }
    };
  }, [layer, box]);
}

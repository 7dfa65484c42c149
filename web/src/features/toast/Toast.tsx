// The toast: one alert over the workspace for failures that have no place on a screen, announced
// to assistive technology as it appears or changes. Its close button (in the Tab order, and in a
// dialog's own Tab cycle while one is open), a click on it or Escape clear it; a newer failure
// replaces it; there is no timer. It stays usable over an open dialog (a failed save is told while
// the settings dialog stays); while it shows, the dialogs are laid out below it, in the room it
// publishes as --toast-room on the root.
import { useLayoutEffect, useRef } from 'preact/hooks';
import { CrossIcon } from '../../design/icons';
import { translate, translateBackendText } from '../../i18n/translate';
import { dialogOpen, topDialogBox } from '../dialog/modal';

// The gap kept between the toast and a dialog laid out below it.
const GAP_PX = 16;

export function Toast(props: { text: string | null; onDismiss: () => void }) {
  if (props.text === null) return null;
  return <ToastBox text={props.text} onDismiss={props.onDismiss} />;
}

function ToastBox(props: { text: string; onDismiss: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  const dismiss = useRef(props.onDismiss);
  dismiss.current = props.onDismiss;
  // Where the focus was before it entered the toast: it goes back there when the toast closes.
  const cameFrom = useRef<HTMLElement | null>(null);

  // Escape anywhere clears the toast while no dialog holds the keyboard; with a dialog open it
  // closes the dialog, unless the focus is in the toast (handled on the toast itself). The
  // listener is in place as the toast is drawn: a passive effect waits for the next frame, and a
  // key pressed before it would be lost.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented || dialogOpen()) return;
      e.preventDefault();
      dismiss.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useLayoutEffect(() => {
    const el = box.current!;
    const root = document.documentElement;
    const publish = () => root.style.setProperty('--toast-room', `${Math.ceil(el.getBoundingClientRect().bottom) + GAP_PX}px`);
    publish();
    const observer = new ResizeObserver(publish);
    observer.observe(el);
    return () => {
      observer.disconnect();
      root.style.removeProperty('--toast-room');
      // Runs before the toast leaves the page: a focus inside it goes back where it came from.
      if (!el.contains(document.activeElement)) return;
      const back = cameFrom.current;
      if (back && back.isConnected && !back.closest('[inert]')) back.focus({ preventScroll: true });
      else topDialogBox()?.focus({ preventScroll: true });
    };
  }, []);

  return (
    <div
      ref={box}
      class="toast"
      data-over-dialogs=""
      onClick={props.onDismiss}
      onFocusIn={(e) => {
        const from = e.relatedTarget as HTMLElement | null;
        if (!box.current?.contains(from)) cameFrom.current = from;
      }}
      onKeyDown={(e) => {
        if (e.key !== 'Escape') return;
        // The toast's own Escape: no dialog under it sees the key.
        e.preventDefault();
        e.stopPropagation();
        props.onDismiss();
      }}
    >
      <p class="toast-text" role="alert" aria-live="assertive" aria-atomic="true">
        {translateBackendText(props.text)}
      </p>
      <button type="button" class="icon-button toast-close" aria-label={translate('toastClose')} title={translate('toastClose')}>
        <CrossIcon size={16} aria-hidden="true" />
      </button>
    </div>
  );
}

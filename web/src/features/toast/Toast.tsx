// The toast: one alert at the bottom of the workspace for failures that have no place on a
// screen. A click clears it; a newer failure replaces it; there is no timer. It stays usable
// over an open dialog (a failed save is told while the settings dialog stays).
import { translateBackendText } from '../../i18n/translate';

export function Toast(props: { text: string | null; onDismiss: () => void }) {
  if (props.text === null) return null;
  return (
    <div class="toast" role="alert" data-over-dialogs="" onClick={props.onDismiss}>
      {translateBackendText(props.text)}
    </div>
  );
}

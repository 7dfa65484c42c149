// The toast: one alert at the bottom of the workspace for failures that have no place on a
// screen. A click clears it; a newer failure replaces it; there is no timer.
import { translateBackendText } from '../../i18n/translate';

export function Toast(props: { text: string | null; onDismiss: () => void }) {
  if (props.text === null) return null;
  return (
    <div class="toast" role="alert" onClick={props.onDismiss}>
      {translateBackendText(props.text)}
    </div>
  );
}

// One row of a settings section: the label with its description on the left, the control on
// the right. A label or description is a text key (translated with the given parameters) or a
// text as it is.
import type { ComponentChildren } from 'preact';
import { translate, type Params } from '../../i18n/translate';
import type { TextKey } from '../../i18n/en';

export function SettingRow(props: {
  label: TextKey | { text: string };
  description?: TextKey | { text: string };
  params?: Params;
  children?: ComponentChildren;
}) {
  const text = (t: TextKey | { text: string }) => (typeof t === 'string' ? translate(t, props.params) : t.text);
  return (
    <div class="setting-row">
      <div>
        <strong>{text(props.label)}</strong>
        {props.description && <span class="muted">{text(props.description)}</span>}
      </div>
      {props.children}
    </div>
  );
}

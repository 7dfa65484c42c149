// The settings dialog over the window: header, section navigation, the current section and the
// actions. Language and theme apply and are stored at once; Save sends the edited copy.
import { useEffect, useState } from 'preact/hooks';
import type { Settings } from '../../bridge/records';
import { CrossIcon, MoonIcon, ScreenIcon, SlidersIcon, SunIcon } from '../../design/icons';
import { LanguagePicker } from '../../i18n/LanguagePicker';
import { translate, type Params } from '../../i18n/translate';
import type { TextKey } from '../../i18n/en';
import { chooseTheme, storedTheme, type ThemeChoice } from '../frame/theme';

const THEMES: [ThemeChoice, TextKey, typeof SunIcon][] = [
  ['light', 'themeLight', SunIcon],
  ['dark', 'themeDark', MoonIcon],
  ['auto', 'themeAuto', ScreenIcon],
];

function SettingRow(props: { label: TextKey; description?: TextKey; params?: Params; children: preact.ComponentChildren }) {
  return (
    <div class="setting-row">
      <div>
        <strong>{translate(props.label)}</strong>
        {props.description && <span class="muted">{translate(props.description)}</span>}
      </div>
      {props.children}
    </div>
  );
}

function General() {
  const [theme, setTheme] = useState<ThemeChoice>(storedTheme);
  return (
    <>
      <h3>{translate('sectionGeneral')}</h3>
      <SettingRow label="language" description="languageDescription">
        <LanguagePicker />
      </SettingRow>
      <SettingRow label="themeLabel" description="themeDescription">
        <div class="segmented" role="radiogroup" aria-label={translate('themeLabel')}>
          {THEMES.map(([choice, label, Icon]) => (
            <button
              type="button"
              role="radio"
              aria-checked={theme === choice}
              class={theme === choice ? 'active' : undefined}
              onClick={() => {
                setTheme(choice);
                chooseTheme(choice);
              }}
            >
              <Icon size={16} /> {translate(label)}
            </button>
          ))}
        </div>
      </SettingRow>
    </>
  );
}

export function SettingsDialog(props: { settings: Settings; onSave: (edited: Settings) => void; onClose: () => void }) {
  const [edited] = useState<Settings>(() => ({ ...props.settings }));
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') props.onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [props.onClose]);
  return (
    <div class="dialog-backdrop" onClick={(e) => e.target === e.currentTarget && props.onClose()}>
      <div class="dialog settings" role="dialog" aria-label={translate('settings')}>
        <div class="settings-header">
          <h2>{translate('settings')}</h2>
          <button type="button" class="icon-button settings-close" aria-label={translate('settingsClose')} onClick={props.onClose}>
            <CrossIcon size={18} />
          </button>
        </div>
        <div class="settings-body">
          <nav class="settings-nav">
            <button type="button" class="icon-text active">
              <SlidersIcon size={18} /> {translate('sectionGeneral')}
            </button>
          </nav>
          <div class="settings-content">
            <General />
          </div>
        </div>
        <div class="dialog-actions">
          <button type="button" class="pill pill-quiet" onClick={props.onClose}>
            {translate('cancel')}
          </button>
          <button type="button" class="pill" onClick={() => props.onSave(edited)}>
            {translate('save')}
          </button>
        </div>
      </div>
    </div>
  );
}

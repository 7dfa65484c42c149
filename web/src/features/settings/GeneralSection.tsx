// The General section: the language and the theme, both applied and stored at once.
import { useState } from 'preact/hooks';
import { MoonIcon, ScreenIcon, SunIcon } from '../../design/icons';
import { chooseTheme, storedTheme, type ThemeChoice } from '../../design/theme';
import { LanguagePicker } from '../../i18n/LanguagePicker';
import { translate } from '../../i18n/translate';
import type { TextKey } from '../../i18n/en';
import { SettingRow } from './SettingRow';

const THEMES: [ThemeChoice, TextKey, typeof SunIcon][] = [
  ['light', 'themeLight', SunIcon],
  ['dark', 'themeDark', MoonIcon],
  ['auto', 'themeAuto', ScreenIcon],
];

export function GeneralSection() {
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
              key={choice}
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

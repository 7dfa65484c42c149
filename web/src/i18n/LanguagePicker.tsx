// The language picker: a selection list of English and Español, each marked as written in its
// own language; a change chooses that language.
import { chooseLanguage } from './languageChoice';
import { currentLanguage, normaliseLanguage, translate } from './translate';

export function LanguagePicker() {
  return (
    <select
      aria-label={translate('language')}
      value={currentLanguage()}
      onChange={(e) => void chooseLanguage(normaliseLanguage((e.currentTarget as HTMLSelectElement).value))}
    >
      <option value="en" lang="en">
        English
      </option>
      <option value="es" lang="es">
        Español
      </option>
    </select>
  );
}

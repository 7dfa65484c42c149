// The page's entry: applies the theme and follows the system's colour scheme, loads the stored
// language, then mounts the application into the root element.
import { render } from 'preact';
import * as commands from '../bridge/commands';
import { confirmDialog } from '../features/confirm/confirm';
import { App } from './App';
import { createStore } from '../store/store';
import { startTheme } from '../design/theme';
import { applyStoredLanguage } from '../i18n/languageChoice';
import '../design/style.css';

startTheme();
void applyStoredLanguage().then(() => {
  render(<App store={createStore(commands, confirmDialog)} />, document.getElementById('root')!);
});

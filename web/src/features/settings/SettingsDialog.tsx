// The settings dialog over the window: header, section navigation, the current section and the
// actions. Language and theme apply and are stored at once; Save sends the edited copy.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { AgentId, RenderQuality, Settings } from '../../bridge/records';
import { agentCodexModels, updateCheck, updateOpen } from '../../bridge/commands';
import { appVersion, errorMessage } from '../../bridge/shim';
import {
  CrossIcon,
  FilmIcon,
  InfoIcon,
  MoonIcon,
  RefreshIcon,
  RobotIcon,
  ScreenIcon,
  SlidersIcon,
  SparkleIcon,
  SpeakerIcon,
  SunIcon,
  UserIcon,
} from '../../design/icons';
import { LanguagePicker } from '../../i18n/LanguagePicker';
import { translate, translateBackendText, type Params } from '../../i18n/translate';
import type { TextKey } from '../../i18n/en';
import { chooseTheme, storedTheme, type ThemeChoice } from '../frame/theme';
import { AgentPicker } from '../frame/AgentPicker';
import { codexOptionsFrom, DEFAULT_MODEL_OPTION, mergeModelOptions, updateBox, type ModelOption, type UpdateState } from './logic';
import { AccountSection } from './AccountSection';
import { SoundsSection } from './SoundsSection';

export type SectionId = 'account' | 'general' | 'agent' | 'export' | 'sounds' | 'about';

const SECTIONS: [SectionId, TextKey, typeof SunIcon][] = [
  ['account', 'sectionAccount', UserIcon],
  ['general', 'sectionGeneral', SlidersIcon],
  ['agent', 'sectionAi', RobotIcon],
  ['export', 'sectionExport', FilmIcon],
  ['sounds', 'sectionSounds', SpeakerIcon],
  ['about', 'sectionAbout', InfoIcon],
];

const THEMES: [ThemeChoice, TextKey, typeof SunIcon][] = [
  ['light', 'themeLight', SunIcon],
  ['dark', 'themeDark', MoonIcon],
  ['auto', 'themeAuto', ScreenIcon],
];

export const CLAUDE_MODELS: ModelOption[] = [
  DEFAULT_MODEL_OPTION,
  { value: 'fable', label: 'Fable' },
  { value: 'opus', label: 'Opus' },
  { value: 'sonnet', label: 'Sonnet' },
  { value: 'haiku', label: 'Haiku' },
];

const QUALITIES: [RenderQuality, TextKey][] = [
  ['draft', 'qualityDraft'],
  ['looks', 'qualityStandard'],
  ['delivery', 'qualityHigh'],
];

export function SettingRow(props: {
  label: TextKey | { text: string };
  description?: TextKey | { text: string };
  params?: Params;
  children?: preact.ComponentChildren;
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

function ModelSelect(props: { label: TextKey; options: ModelOption[]; value: string; onChange: (v: string) => void }) {
  return (
    <select aria-label={translate(props.label)} value={props.value} onChange={(e) => props.onChange((e.target as HTMLSelectElement).value)}>
      {mergeModelOptions(props.options, props.value).map((o) => (
        <option value={o.value} selected={o.value === props.value}>
          {o.value === '' ? translate('modelDefault') : o.label}
        </option>
      ))}
    </select>
  );
}

function Ai(props: { edited: Settings; change: (patch: Partial<Settings>) => void; codexOptions: ModelOption[] }) {
  return (
    <>
      <h3>{translate('sectionAi')}</h3>
      <SettingRow label="agentForNew" description="agentForNewDescription">
        <AgentPicker value={props.edited.agent} onChange={(agent: AgentId) => props.change({ agent })} />
      </SettingRow>
      <SettingRow label="modelClaude" description="modelClaudeDescription">
        <ModelSelect label="modelClaude" options={CLAUDE_MODELS} value={props.edited.claudeModel} onChange={(claudeModel) => props.change({ claudeModel })} />
      </SettingRow>
      <SettingRow label="modelCodex" description="modelCodexDescription">
        <ModelSelect label="modelCodex" options={props.codexOptions} value={props.edited.codexModel} onChange={(codexModel) => props.change({ codexModel })} />
      </SettingRow>
    </>
  );
}

function Export(props: { edited: Settings; change: (patch: Partial<Settings>) => void }) {
  return (
    <>
      <h3>{translate('sectionExport')}</h3>
      <SettingRow label="exportQuality" description="exportQualityDescription">
        <select
          aria-label={translate('exportQuality')}
          value={props.edited.renderQuality}
          onChange={(e) => props.change({ renderQuality: (e.target as HTMLSelectElement).value as RenderQuality })}
        >
          {QUALITIES.map(([value, label]) => (
            <option value={value} selected={value === props.edited.renderQuality}>
              {translate(label)}
            </option>
          ))}
        </select>
      </SettingRow>
    </>
  );
}

function About(props: { onWhatsNew: () => void }) {
  const [version, setVersion] = useState('');
  const [update, setUpdate] = useState<UpdateState>({ kind: 'idle' });
  useEffect(() => {
    let live = true;
    appVersion().then(
      (v) => live && setVersion(v),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  const box = updateBox(update);
  const check = async () => {
    setUpdate({ kind: 'checking' });
    try {
      setUpdate({ kind: 'done', info: await updateCheck() });
    } catch (e) {
      setUpdate({ kind: 'failed', message: errorMessage(e) });
    }
  };
  return (
    <>
      <div class="about-brand">
        <img class="about-logo logo-light" src="/logo-black.svg" alt="" />
        <img class="about-logo logo-dark" src="/logo-white.svg" alt="" />
        <div>
          <strong>Glimmerdeck</strong>
          {version && <span class="muted"> {translate('version', { version })}</span>}
        </div>
      </div>
      <p class="muted about-text">{translate('aboutText')}</p>
      <div class="update-box">
        <span class={box.failed ? 'update-failed' : undefined}>
          {'message' in box.text ? translateBackendText(box.text.message) : translate(box.text.key as TextKey, box.text.params)}
        </span>
        {box.button === 'download' ? (
          <button type="button" class="pill" onClick={() => update.kind === 'done' && void updateOpen(update.info.url).catch(() => undefined)}>
            {translate('updateDownload')}
          </button>
        ) : (
          <button type="button" class="pill pill-quiet" disabled={box.disabled} onClick={() => void check()}>
            <RefreshIcon size={16} /> {translate('updateCheck')}
          </button>
        )}
      </div>
      <div class="update-box">
        <span>{translate('aboutChanges')}</span>
        <button type="button" class="pill pill-quiet" onClick={props.onWhatsNew}>
          <SparkleIcon size={16} /> {translate('whatsNew')}
        </button>
      </div>
    </>
  );
}

export interface SettingsDialogProps {
  settings: Settings;
  section?: SectionId | null;
  accountChange?: { version: number; notice: string | null };
  onSave: (edited: Settings) => void;
  onClose: () => void;
  onWhatsNew?: () => void;
}

export function SettingsDialog(props: SettingsDialogProps) {
  const [edited, setEdited] = useState<Settings>(() => ({ ...props.settings }));
  const [section, setSection] = useState<SectionId>(props.section ?? 'general');
  const [codexOptions, setCodexOptions] = useState<ModelOption[]>([DEFAULT_MODEL_OPTION]);
  const current = useRef(section);
  current.current = section;
  const change = (patch: Partial<Settings>) => setEdited((e) => ({ ...e, ...patch }));

  // A new request, or a new account change, switches to the requested section.
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    if (props.section) setSection(props.section);
  }, [props.section, props.accountChange?.version, props.accountChange?.notice]);

  // The ChatGPT models are asked each time the AI section becomes current; a late answer
  // after the user moved on is dropped.
  useEffect(() => {
    if (section !== 'agent') return;
    agentCodexModels().then(
      (models) => {
        const opts = current.current === 'agent' ? codexOptionsFrom(models) : null;
        if (opts) setCodexOptions(opts);
      },
      () => undefined,
    );
  }, [section]);

  const close = useRef(props.onClose);
  close.current = props.onClose;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // The backdrop closes only when both the press and the release happen on it, so a drag
  // that starts in the dialog (selecting text) and ends outside keeps the dialog.
  const pressedOnBackdrop = useRef(false);
  return (
    <div
      class="dialog-backdrop"
      onMouseDown={(e) => {
        pressedOnBackdrop.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        const both = pressedOnBackdrop.current && e.target === e.currentTarget;
        pressedOnBackdrop.current = false;
        if (both) props.onClose();
      }}
    >
      <div class="dialog settings" role="dialog" aria-label={translate('settings')}>
        <div class="settings-header">
          <h2>{translate('settings')}</h2>
          <button type="button" class="icon-button settings-close" aria-label={translate('settingsClose')} onClick={props.onClose}>
            <CrossIcon size={18} />
          </button>
        </div>
        <div class="settings-body">
          <nav class="settings-nav">
            {SECTIONS.map(([id, label, Icon]) => (
              <button type="button" class={id === section ? 'icon-text active' : 'icon-text'} data-section={id} onClick={() => setSection(id)}>
                <Icon size={18} /> {translate(label)}
              </button>
            ))}
          </nav>
          <div class="settings-content">
            {section === 'account' && <AccountSection change={props.accountChange ?? { version: 0, notice: null }} />}
            {section === 'general' && <General />}
            {section === 'agent' && <Ai edited={edited} change={change} codexOptions={codexOptions} />}
            {section === 'export' && <Export edited={edited} change={change} />}
            {section === 'sounds' && <SoundsSection />}
            {section === 'about' && <About onWhatsNew={() => props.onWhatsNew?.()} />}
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

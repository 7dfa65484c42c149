// The settings dialog over the window: header, section navigation, the current section and the
// actions. Language and theme apply and are stored at once; Save sends the edited copy.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { Settings } from '../../bridge/records';
import { agentCodexModels } from '../../bridge/commands';
import { CrossIcon, FilmIcon, InfoIcon, RobotIcon, SlidersIcon, SpeakerIcon, SunIcon, UserIcon } from '../../design/icons';
import { translate } from '../../i18n/translate';
import type { TextKey } from '../../i18n/en';
import { useModal } from '../dialog/modal';
import { codexOptionsFrom, DEFAULT_MODEL_OPTION, type ModelOption } from './models';
import { AboutSection } from './AboutSection';
import { AccountSection } from './AccountSection';
import { AiSection } from './AiSection';
import { ExportSection } from './ExportSection';
import { GeneralSection } from './GeneralSection';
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
  const backdrop = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  useModal(backdrop, box);
  return (
    <div
      ref={backdrop}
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
      <div ref={box} class="dialog settings" role="dialog" aria-modal="true" aria-label={translate('settings')} tabIndex={-1}>
        <div class="settings-header">
          <h2>{translate('settings')}</h2>
          <button type="button" class="icon-button settings-close" aria-label={translate('settingsClose')} onClick={props.onClose}>
            <CrossIcon size={18} />
          </button>
        </div>
        <div class="settings-body">
          <nav class="settings-nav">
            {SECTIONS.map(([id, label, Icon]) => (
              <button
                key={id}
                type="button"
                class={id === section ? 'icon-text active' : 'icon-text'}
                data-section={id}
                onClick={() => setSection(id)}
              >
                <Icon size={18} /> {translate(label)}
              </button>
            ))}
          </nav>
          <div class="settings-content">
            {section === 'account' && <AccountSection change={props.accountChange ?? { version: 0, notice: null }} />}
            {section === 'general' && <GeneralSection />}
            {section === 'agent' && <AiSection edited={edited} change={change} codexOptions={codexOptions} />}
            {section === 'export' && <ExportSection edited={edited} change={change} />}
            {section === 'sounds' && <SoundsSection />}
            {section === 'about' && <AboutSection onWhatsNew={() => props.onWhatsNew?.()} />}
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

// The What's new dialog: the given version groups with their changes in the current language.
import { useEffect, useRef } from 'preact/hooks';
import { BeetleIcon, SparkleIcon, WrenchIcon } from '../../design/icons';
import { currentLanguage, translate } from '../../i18n/translate';
import type { TextKey } from '../../i18n/en';
import type { VersionGroup } from './versions';
import type { Change } from './changelog';
import { useModal } from '../dialog/modal';

const TYPES: Record<Change['type'], [TextKey, typeof SparkleIcon]> = {
  feature: ['changeNew', SparkleIcon],
  improvement: ['changeImproved', WrenchIcon],
  fix: ['changeFixed', BeetleIcon],
};

export function WhatsNew(props: { groups: VersionGroup<Change>[]; onClose: () => void }) {
  const close = useRef(props.onClose);
  close.current = props.onClose;
  useEffect(() => {
    // Capture phase so Escape closes this dialog first and never reaches the settings dialog.
    // Escape in the toast over the dialogs closes the toast alone.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || (e.target as Element | null)?.closest?.('[data-over-dialogs]')) return;
      e.stopImmediatePropagation();
      e.preventDefault();
      close.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
  const backdrop = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  useModal(backdrop, box);
  const es = currentLanguage() === 'es';
  return (
    <div ref={backdrop} class="dialog-backdrop whats-new-backdrop" onClick={(e) => e.target === e.currentTarget && props.onClose()}>
      <div ref={box} class="dialog whats-new" role="dialog" aria-modal="true" aria-label={translate('whatsNew')} tabIndex={-1}>
        <h2>{translate('whatsNew')}</h2>
        <div class="whats-new-list">
          {props.groups.map((g) => (
            <section key={g.version}>
              <h3>{translate('version', { version: g.version })}</h3>
              <ul>
                {g.changes.map((ch, i) => {
                  const [label, Icon] = TYPES[ch.type];
                  return (
                    <li key={i}>
                      <span class={`change-type change-${ch.type}`} title={translate(label)} aria-label={translate(label)} role="img">
                        <Icon size={16} />
                      </span>{' '}
                      <span>{es ? ch.es : ch.en}</span>
                    </li>
                  );
                })}
              </ul>
            </section>
          ))}
        </div>
        <div class="dialog-actions">
          <button type="button" class="pill" onClick={props.onClose}>
            {translate('close')}
          </button>
        </div>
      </div>
    </div>
  );
}

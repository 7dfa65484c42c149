// The About section: the application's version, the update check and the way to What's new.
import { useEffect, useState } from 'preact/hooks';
import { updateCheck, updateOpen } from '../../bridge/commands';
import { appVersion, errorMessage } from '../../bridge/shim';
import { RefreshIcon, SparkleIcon } from '../../design/icons';
import { translate, translateBackendText } from '../../i18n/translate';
import type { TextKey } from '../../i18n/en';
import { updateBox, type UpdateState } from './update';

export function AboutSection(props: { onWhatsNew: () => void }) {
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
          <button
            type="button"
            class="pill"
            onClick={() => update.kind === 'done' && void updateOpen(update.info.url).catch(() => undefined)}
          >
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

// The setup screen: the checks of Node.js, FFmpeg, the agents and the video engine, each with
// the page that helps when it is missing; the engine install with its live step and output;
// Check again and Start making videos.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { DepsStatus } from '../../bridge/records';
import { openUrl } from '../../bridge/shim';
import { AgentLogo } from '../../design/brand';
import { EmptyCircleIcon, OkIcon, OutsideLinkIcon, RefreshIcon } from '../../design/icons';
import { translate, translateBackendText } from '../../i18n/translate';
import type { EngineInstall } from './install';
import { checkRows, engineRow, unansweredNames } from './rows';

function useInstall(install: EngineInstall) {
  const [, setCount] = useState(0);
  useEffect(() => {
    const stop = install.subscribe(() => setCount((n) => n + 1));
    return () => {
      stop();
      install.leave();
    };
  }, [install]);
  return install.get();
}

function Mark(props: { ok: boolean }) {
  return props.ok ? <OkIcon size={20} aria-hidden="true" /> : <EmptyCircleIcon size={20} aria-hidden="true" />;
}

function OutsideButton(props: { label: string; page: string }) {
  return (
    <button type="button" class="pill pill-quiet" onClick={() => void openUrl(props.page).catch(() => {})}>
      {props.label}
      <OutsideLinkIcon size={15} aria-hidden="true" />
    </button>
  );
}

export function Setup(props: { status: DepsStatus | null; install: EngineInstall; onRefresh: () => void; onClose: () => void }) {
  const { status, install } = props;
  const view = useInstall(install);
  // The newest output line stays in view.
  const log = useRef<HTMLPreElement>(null);
  useEffect(() => {
    if (log.current) log.current.scrollTop = log.current.scrollHeight;
  }, [view.log]);
  if (status === null) {
    return (
      <section class="setup" aria-label={translate('setup')}>
        <p class="muted">{translate('setupChecking')}</p>
      </section>
    );
  }
  const installing = view.step !== null;
  const engine = engineRow(status, view.step);
  const unanswered = unansweredNames(status);
  return (
    <section class="setup" aria-label={translate('setup')}>
      <h1>{translate('setupTitle')}</h1>
      <p class="muted">{translate('setupSubtitle')}</p>
      <ul class="checks">
        {checkRows(status, navigator.userAgent).map((row) => (
          <li key={row.id} class={row.ok ? 'ok' : undefined} data-check={row.id}>
            <Mark ok={row.ok} />
            <div>
              {row.id === 'agents' ? (
                <span class="setup-label">
                  <strong>{row.label}</strong>
                  <span class="setup-agents">
                    <AgentLogo agent="claude" size={18} />
                    <AgentLogo agent="codex" size={18} />
                  </span>
                </span>
              ) : (
                <strong>{row.label}</strong>
              )}
              <span class="muted">{row.detail}</span>
            </div>
            {!row.ok && <OutsideButton label={row.action.label} page={row.action.page} />}
          </li>
        ))}
        <li class={engine.ok ? 'ok' : undefined} data-check="engine">
          <Mark ok={engine.ok} />
          <div>
            <strong>{translate('setupEngine')}</strong>
            <span class="muted">{engine.detail}</span>
          </div>
          {!engine.ok && (
            <button type="button" class="pill" disabled={engine.button.disabled} onClick={() => void install.start()}>
              {engine.button.label}
            </button>
          )}
        </li>
      </ul>
      {unanswered.length > 0 && (
        <p class="setup-unanswered" role="status">
          {translate('setupUnanswered', { programs: unanswered.join(', ') })}
        </p>
      )}
      {view.failure !== null && <pre class="setup-log setup-failure">{translateBackendText(view.failure)}</pre>}
      {installing && view.log.length > 0 && (
        <pre class="setup-log" ref={log}>
          {view.log.join('\n')}
        </pre>
      )}
      <div class="setup-actions">
        <button type="button" class="pill pill-quiet" disabled={installing} onClick={props.onRefresh}>
          <RefreshIcon size={16} aria-hidden="true" />
          {translate('setupCheckAgain')}
        </button>
        <button type="button" class="pill" disabled={!status.ready || installing} onClick={props.onClose}>
          {translate('setupDone')}
        </button>
      </div>
    </section>
  );
}

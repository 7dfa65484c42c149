// The Account section: connect the vendor account in the browser or with a pasted key, show the
// narration balance and disconnect. Every failure is shown in place, translated as a whole.
import { useCallback, useEffect, useState } from 'preact/hooks';
import type { AccountStatus, AccountUsage } from '../../bridge/records';
import {
  accountConnect,
  accountDisconnect,
  accountOpenConnect,
  accountOpenPlans,
  accountStatus,
  accountUsage,
} from '../../bridge/commands';
import { errorMessage } from '../../bridge/shim';
import { RefreshIcon } from '../../design/icons';
import { currentLanguage, translate, translateBackendText } from '../../i18n/translate';
import type { TextKey } from '../../i18n/en';
import { VENDOR_KEY_PREFIX } from '../../i18n/vendor';
import { confirmDialog } from '../confirm/confirm';
import { meterPercent, narrationText, renewalDate, shortMinutes } from './account';
import { SettingRow } from './SettingRow';

const openPlans = () => void accountOpenPlans().catch(() => undefined);

function Balance(props: { usage: AccountUsage }) {
  const u = props.usage;
  const date = renewalDate(u.periodEnd, currentLanguage());
  if (!(u.voicePlanUsd > 0) && !(u.voiceUsd > 0)) {
    return (
      <SettingRow
        label="accountBalance"
        description={{ text: u.planName ? translate('accountNoNarration', { plan: u.planName }) : translate('accountNoNarrationCurrent') }}
      >
        <button type="button" class="pill" onClick={openPlans}>
          {translate('seePlans')}
        </button>
      </SettingRow>
    );
  }
  const n = narrationText(u.voiceUsd);
  const text = translate(n.key as TextKey, n.params);
  const description = date ? `${text}, ${translate('accountRenews', { date })}` : text;
  const amount =
    u.voicePlanUsd > 0
      ? translate('accountMinutesOf', { left: shortMinutes(u.voiceUsd), total: shortMinutes(u.voicePlanUsd) })
      : shortMinutes(u.voiceUsd);
  return (
    <>
      <SettingRow label="accountBalance" description={{ text: description }}>
        <span class="muted">{amount}</span>
      </SettingRow>
      <div class="progress account-meter" role="meter" aria-label={text}>
        <div class="progress-fill" style={{ width: `${meterPercent(u.voiceUsd, u.voicePlanUsd)}%` }} />
      </div>
      {!(u.voiceUsd > 0) && (
        <p class="muted">
          {translate('accountNarrationBack')}{' '}
          <button type="button" class="link" onClick={openPlans}>
            {translate('seePlans')}
          </button>
        </p>
      )}
    </>
  );
}

export function AccountSection(props: { change: { version: number; notice: string | null } }) {
  const [status, setStatus] = useState<AccountStatus | null>(null);
  const [usage, setUsage] = useState<AccountUsage | null>(null);
  const [usageError, setUsageError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [key, setKey] = useState('');
  const [busy, setBusy] = useState(false);
  const [waiting, setWaiting] = useState(false);

  // Both only set state, so one function of each serves the section's whole life.
  const refresh = useCallback(async () => {
    setUsage(null);
    setUsageError(null);
    const s = await accountStatus();
    setStatus(s);
    if (!s.connected) return;
    try {
      setUsage(await accountUsage());
    } catch (e) {
      setUsageError(errorMessage(e));
      setStatus(await accountStatus());
    }
  }, []);
  const refreshShown = useCallback(() => refresh().catch((e) => setNotice(errorMessage(e))), [refresh]);

  useEffect(() => {
    setNotice(props.change.notice);
    setWaiting(false);
    void refreshShown();
  }, [props.change.version, props.change.notice, refreshShown]);

  const action = async (run: () => Promise<unknown>): Promise<boolean> => {
    setBusy(true);
    setNotice(null);
    try {
      await run();
      await refresh();
      return true;
    } catch (e) {
      setNotice(errorMessage(e));
      return false;
    } finally {
      setBusy(false);
    }
  };

  const disconnect = async () => {
    const yes = await confirmDialog(
      translate('accountDisconnectTitle'),
      translate('accountDisconnectBody'),
      translate('accountDisconnect'),
    ).catch(() => false);
    if (yes) await action(accountDisconnect);
  };
  const submitKey = async () => {
    if (busy || key === '') return;
    const text = key;
    if (await action(() => accountConnect(text))) setKey('');
  };

  return (
    <>
      <h3>{translate('accountTitle')}</h3>
      {status?.connected && (
        <>
          <SettingRow
            label={{ text: status.email ?? translate('accountConnected') }}
            description={{
              text: status.keyHint ? translate('accountConnectedKey', { key: status.keyHint }) : translate('accountConnected'),
            }}
          >
            <button type="button" class="pill pill-quiet" disabled={busy} onClick={() => void disconnect()}>
              {translate('accountDisconnect')}
            </button>
          </SettingRow>
          <h4>{translate('accountNarration')}</h4>
          {usage && <Balance usage={usage} />}
          {!usage && !usageError && <p class="muted">{translate('accountChecking')}</p>}
          {usageError && (
            <div class="update-box">
              <span class="update-failed">{translateBackendText(usageError)}</span>
              <button type="button" class="pill pill-quiet" onClick={() => void refreshShown()}>
                <RefreshIcon size={16} /> {translate('accountTryAgain')}
              </button>
            </div>
          )}
        </>
      )}
      {status && !status.connected && (
        <>
          <SettingRow label="accountNarration" description="accountNarrationPitch">
            <button
              type="button"
              class="pill"
              disabled={busy}
              onClick={() => {
                setWaiting(true);
                accountOpenConnect().catch((e) => setNotice(errorMessage(e)));
              }}
            >
              {translate('accountConnect')}
            </button>
          </SettingRow>
          {waiting && <p class="muted">{translate('accountWaiting')}</p>}
          <SettingRow label="accountHaveKey" description="accountHaveKeyHint">
            <form
              class="account-key"
              onSubmit={(e) => {
                e.preventDefault();
                void submitKey();
              }}
            >
              <input
                type="text"
                value={key}
                placeholder={`${VENDOR_KEY_PREFIX}...`}
                spellcheck={false}
                autocomplete="off"
                onInput={(e) => setKey((e.target as HTMLInputElement).value.trim())}
              />
              <button type="submit" class="pill pill-quiet" disabled={busy || key === ''}>
                {translate('accountUseKey')}
              </button>
            </form>
          </SettingRow>
        </>
      )}
      {notice && <p class="update-failed">{translateBackendText(notice)}</p>}
    </>
  );
}

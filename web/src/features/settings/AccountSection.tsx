// The Account section: connect the vendor account in the browser or with a pasted key, show the
// narration balance and disconnect. Every failure is shown in place, translated as a whole.
import type { AccountStatus, AccountUsage } from '../../bridge/records';
import { accountOpenPlans } from '../../bridge/commands';
import { RefreshIcon } from '../../design/icons';
import { currentLanguage, translate, translateBackendText } from '../../i18n/translate';
import type { TextKey } from '../../i18n/en';
import { VENDOR_KEY_PREFIX } from '../../i18n/vendor';
import { meterPercent, narrationText, renewalDate, shortMinutes } from './account';
import { useAccountState, type AccountState } from './accountState';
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

// The connected account: who it is, Disconnect, and its narration balance or the failure
// reading it, with Try again.
function ConnectedAccount(props: { account: AccountState; status: AccountStatus }) {
  const { account, status } = props;
  return (
    <>
      <SettingRow
        label={{ text: status.email ?? translate('accountConnected') }}
        description={{
          text: status.keyHint ? translate('accountConnectedKey', { key: status.keyHint }) : translate('accountConnected'),
        }}
      >
        <button type="button" class="pill pill-quiet" disabled={account.busy} onClick={() => void account.disconnect()}>
          {translate('accountDisconnect')}
        </button>
      </SettingRow>
      <h4>{translate('accountNarration')}</h4>
      {account.usage && <Balance usage={account.usage} />}
      {!account.usage && !account.usageError && <p class="muted">{translate('accountChecking')}</p>}
      {account.usageError && (
        <div class="update-box">
          <span class="update-failed">{translateBackendText(account.usageError)}</span>
          <button type="button" class="pill pill-quiet" onClick={() => void account.refreshShown()}>
            <RefreshIcon size={16} /> {translate('accountTryAgain')}
          </button>
        </div>
      )}
    </>
  );
}

// The pasted key, trimmed as it is typed, and Use key.
function KeyForm(props: { account: AccountState }) {
  const { account } = props;
  return (
    <form
      class="account-key"
      onSubmit={(e) => {
        e.preventDefault();
        void account.submitKey();
      }}
    >
      <input
        type="text"
        value={account.key}
        placeholder={`${VENDOR_KEY_PREFIX}...`}
        spellcheck={false}
        autocomplete="off"
        onInput={(e) => account.setKey((e.target as HTMLInputElement).value.trim())}
      />
      <button type="submit" class="pill pill-quiet" disabled={account.busy || account.key === ''}>
        {translate('accountUseKey')}
      </button>
    </form>
  );
}

// No account yet: connect in the browser (and the wait for it), or use a pasted key.
function ConnectOptions(props: { account: AccountState }) {
  const { account } = props;
  return (
    <>
      <SettingRow label="accountNarration" description="accountNarrationPitch">
        <button type="button" class="pill" disabled={account.busy} onClick={account.openConnect}>
          {translate('accountConnect')}
        </button>
      </SettingRow>
      {account.waiting && <p class="muted">{translate('accountWaiting')}</p>}
      <SettingRow label="accountHaveKey" description="accountHaveKeyHint">
        <KeyForm account={account} />
      </SettingRow>
    </>
  );
}

export function AccountSection(props: { change: { version: number; notice: string | null } }) {
  const account = useAccountState(props.change);
  const { status, notice } = account;
  return (
    <>
      <h3>{translate('accountTitle')}</h3>
      {status?.connected && <ConnectedAccount account={account} status={status} />}
      {status && !status.connected && <ConnectOptions account={account} />}
      {notice && <p class="update-failed">{translateBackendText(notice)}</p>}
    </>
  );
}

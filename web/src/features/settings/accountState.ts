// The Account section's state: the account's status and narration balance as last read, the
// notice of the last failure, the key being typed, and the section's actions. While an action
// runs the section is busy; after it the status is read again.
import { useCallback, useEffect, useState } from 'preact/hooks';
import type { AccountStatus, AccountUsage } from '../../bridge/records';
import { accountConnect, accountDisconnect, accountOpenConnect, accountStatus, accountUsage } from '../../bridge/commands';
import { errorMessage } from '../../bridge/shim';
import { translate } from '../../i18n/translate';
import { confirmDialog } from '../confirm/confirm';

// What the section last read: the status, and for a connected account its balance or the
// failure reading it.
function useAccountReading(setNotice: (notice: string | null) => void) {
  const [status, setStatus] = useState<AccountStatus | null>(null);
  const [usage, setUsage] = useState<AccountUsage | null>(null);
  const [usageError, setUsageError] = useState<string | null>(null);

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
  const refreshShown = useCallback(() => refresh().catch((e) => setNotice(errorMessage(e))), [refresh, setNotice]);

  return { status, usage, usageError, refresh, refreshShown };
}

export interface AccountState {
  status: AccountStatus | null;
  usage: AccountUsage | null;
  usageError: string | null;
  notice: string | null;
  busy: boolean;
  // Whether the browser was opened to connect and the section waits for the account.
  waiting: boolean;
  key: string;
  setKey(key: string): void;
  // Reads the status and balance again; a failure becomes the notice.
  refreshShown(): Promise<unknown>;
  openConnect(): void;
  disconnect(): Promise<void>;
  submitKey(): Promise<void>;
}

// The section's state, read again (with its notice shown and the wait for the browser ended) at
// every account change.
export function useAccountState(change: { version: number; notice: string | null }): AccountState {
  const [notice, setNotice] = useState<string | null>(null);
  const [key, setKey] = useState('');
  const [busy, setBusy] = useState(false);
  const [waiting, setWaiting] = useState(false);
  const reading = useAccountReading(setNotice);
  const { refresh, refreshShown } = reading;

  useEffect(() => {
    setNotice(change.notice);
    setWaiting(false);
    void refreshShown();
  }, [change.version, change.notice, refreshShown]);

  // Runs an action and reads the account again; false, with the notice, when either failed.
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

  return {
    ...reading,
    notice,
    busy,
    waiting,
    key,
    setKey,
    openConnect() {
      setWaiting(true);
      accountOpenConnect().catch((e) => setNotice(errorMessage(e)));
    },
    async disconnect() {
      const yes = await confirmDialog(
        translate('accountDisconnectTitle'),
        translate('accountDisconnectBody'),
        translate('accountDisconnect'),
      ).catch(() => false);
      if (yes) await action(accountDisconnect);
    },
    async submitKey() {
      if (busy || key === '') return;
      const text = key;
      if (await action(() => accountConnect(text))) setKey('');
    },
  };
}

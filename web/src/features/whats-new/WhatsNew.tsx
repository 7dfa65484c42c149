// What's new's place over the frame. Its automatic check runs each time `enabled` turns on (the
// start has finished and the setup screen is closed); `manual` shows the newest groups by hand.
import { useEffect, useState } from 'preact/hooks';
import { appVersion } from '../../bridge/shim';
import { CHANGES, MANUAL_GROUPS, type Change } from './changelog';
import { whatsNewDecision, type VersionGroup } from './versions';
import { WhatsNew as WhatsNewDialog } from './WhatsNewDialog';
import { WHATS_NEW_KEY, writeStored } from '../../storage/storage';

function readLastSeen(): { ok: boolean; value: string | null } {
  try {
    return { ok: true, value: window.localStorage.getItem(WHATS_NEW_KEY) };
  } catch {
    return { ok: false, value: null };
  }
}

export function WhatsNew(props: { enabled: boolean; manual?: boolean; onManualClose?: () => void }) {
  const [groups, setGroups] = useState<VersionGroup<Change>[] | null>(null);
  useEffect(() => {
    if (!props.enabled) return;
    let live = true;
    appVersion().then(
      (version) => {
        if (!live) return;
        const stored = readLastSeen();
        if (!stored.ok) return;
        const d = whatsNewDecision(CHANGES, stored.value, version);
        if (d.store !== null) writeStored(WHATS_NEW_KEY, d.store);
        if (d.show.length > 0) setGroups(d.show);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [props.enabled]);
  if (props.manual) return <WhatsNewDialog groups={MANUAL_GROUPS} onClose={() => props.onManualClose?.()} />;
  if (groups) return <WhatsNewDialog groups={groups} onClose={() => setGroups(null)} />;
  return null;
}

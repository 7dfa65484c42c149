// "Report this problem": sends the failure with its context (and the agent's name, when there is
// one) to the vendor. Each button keeps its own state: idle, sending, sent (a quiet thank-you
// line that stays) or failed (press again to retry).
import { useState } from 'preact/hooks';
import { reportSend } from '../../bridge/commands';
import { CheckIcon, FlagIcon } from '../../design/icons';
import { translate } from '../../i18n/translate';

export type ReportState = 'idle' | 'sending' | 'sent' | 'failed';

export type SendReport = (error: string, context: string, agent: string | null) => Promise<unknown>;

export function ReportButton(props: { error: string; context: string; agent?: string | null; send?: SendReport }) {
  const [state, setState] = useState<ReportState>('idle');
  const send = props.send ?? reportSend;
  if (state === 'sent') {
    return (
      <p class="report-sent">
        <CheckIcon size={15} aria-hidden="true" />
        {translate('reportSent')}
      </p>
    );
  }
  const press = async () => {
    setState('sending');
    try {
      await send(props.error, props.context, props.agent ?? null);
      setState('sent');
    } catch {
      setState('failed');
    }
  };
  return (
    <button type="button" class="pill pill-quiet report-button" disabled={state === 'sending'} onClick={() => void press()}>
      {state !== 'sending' && <FlagIcon size={15} aria-hidden="true" />}
      {state === 'sending' ? translate('reportSending') : state === 'failed' ? translate('reportFailed') : translate('reportProblem')}
    </button>
  );
}

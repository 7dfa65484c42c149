// "Report this problem": sends the error text with its context to the vendor, once per button;
// a failure can be retried, a success leaves a thank-you line in its place.
import { useState } from 'preact/hooks';
import { reportSend } from '../../bridge/commands';
import { CheckIcon, FlagIcon } from '../../design/icons';
import { translate } from '../../i18n/translate';

type ReportState = 'idle' | 'sending' | 'sent' | 'failed';

export function ReportButton(props: { error: string; context: string; agent: string | null }) {
  const [state, setState] = useState<ReportState>('idle');
  if (state === 'sent') {
    return (
      <div class="report-sent">
        <CheckIcon size={16} aria-hidden="true" />
        {translate('reportSent')}
      </div>
    );
  }
  const send = () => {
    setState('sending');
    reportSend(props.error, props.context, props.agent).then(
      () => setState('sent'),
      () => setState('failed'),
    );
  };
  return (
    <button type="button" class="pill pill-quiet report-button" disabled={state === 'sending'} onClick={send}>
      <FlagIcon size={16} aria-hidden="true" />
      {translate(state === 'sending' ? 'reportSending' : state === 'failed' ? 'reportFailed' : 'reportProblem')}
    </button>
  );
}

// The agent picker: a radio group with one button per agent (logo and name), the current one
// marked active.
import { AGENTS, AgentLogo } from '../../design/brand';
import type { AgentId } from '../../bridge/records';
import { translate } from '../../i18n/translate';

export function AgentPicker(props: { value: string; onChange: (agent: AgentId) => void }) {
  return (
    <div class="segmented" role="radiogroup" aria-label={translate('agent')}>
      {AGENTS.map((agent) => (
        <button
          key={agent.id}
          type="button"
          role="radio"
          aria-checked={props.value === agent.id}
          class={props.value === agent.id ? 'active' : undefined}
          onClick={() => props.onChange(agent.id)}
        >
          <AgentLogo agent={agent.id} /> {agent.name}
        </button>
      ))}
    </div>
  );
}

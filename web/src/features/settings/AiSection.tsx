// The AI section: the agent for new videos and the model of each agent.
import type { AgentId, Settings } from '../../bridge/records';
import { translate } from '../../i18n/translate';
import type { TextKey } from '../../i18n/en';
import { AgentPicker } from './AgentPicker';
import { CLAUDE_MODELS, mergeModelOptions, type ModelOption } from './models';
import { SettingRow } from './SettingRow';

function ModelSelect(props: { label: TextKey; options: ModelOption[]; value: string; onChange: (v: string) => void }) {
  return (
    <select aria-label={translate(props.label)} value={props.value} onChange={(e) => props.onChange((e.target as HTMLSelectElement).value)}>
      {mergeModelOptions(props.options, props.value).map((o) => (
        <option key={o.value} value={o.value} selected={o.value === props.value}>
          {o.value === '' ? translate('modelDefault') : o.label}
        </option>
      ))}
    </select>
  );
}

export function AiSection(props: { edited: Settings; change: (patch: Partial<Settings>) => void; codexOptions: ModelOption[] }) {
  return (
    <>
      <h3>{translate('sectionAi')}</h3>
      <SettingRow label="agentForNew" description="agentForNewDescription">
        <AgentPicker value={props.edited.agent} onChange={(agent: AgentId) => props.change({ agent })} />
      </SettingRow>
      <SettingRow label="modelClaude" description="modelClaudeDescription">
        <ModelSelect
          label="modelClaude"
          options={CLAUDE_MODELS}
          value={props.edited.claudeModel}
          onChange={(claudeModel) => props.change({ claudeModel })}
        />
      </SettingRow>
      <SettingRow label="modelCodex" description="modelCodexDescription">
        <ModelSelect
          label="modelCodex"
          options={props.codexOptions}
          value={props.edited.codexModel}
          onChange={(codexModel) => props.change({ codexModel })}
        />
      </SettingRow>
    </>
  );
}

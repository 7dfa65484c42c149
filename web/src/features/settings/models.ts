// The model choices of the AI section: the built-in Claude Code list, the ChatGPT list the
// agent reports, and a stored choice no longer offered.
import type { CodexModel } from '../../bridge/records';

export interface ModelOption {
  value: string;
  label: string;
}

export const DEFAULT_MODEL_OPTION: ModelOption = { value: '', label: '' };

export const CLAUDE_MODELS: ModelOption[] = [
  DEFAULT_MODEL_OPTION,
  { value: 'fable', label: 'Fable' },
  { value: 'opus', label: 'Opus' },
  { value: 'sonnet', label: 'Sonnet' },
  { value: 'haiku', label: 'Haiku' },
];

// The options a model list shows: the default option first when missing, and a
// stored value no longer offered kept as the last option with its value as label.
export function mergeModelOptions(options: ModelOption[], bound: string): ModelOption[] {
  const out = options.slice();
  if (!out.some((o) => o.value === '')) out.unshift(DEFAULT_MODEL_OPTION);
  if (bound !== '' && !out.some((o) => o.value === bound)) out.push({ value: bound, label: bound });
  return out;
}

// ChatGPT options from an `agent_codex_models` answer; null keeps the old ones.
export function codexOptionsFrom(models: CodexModel[]): ModelOption[] | null {
  if (models.length === 0) return null;
  return [DEFAULT_MODEL_OPTION, ...models.map((m) => ({ value: m.slug, label: m.displayName }))];
}

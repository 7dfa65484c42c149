// The agent the chat uses and whether it is installed: the open project's agent wins over the
// settings' one, which wins over Claude Code; an unknown tool status counts as installed.
import { describe, expect, it } from 'vitest';
import type { AgentId, DepsStatus, LoadedProject, Settings } from '../bridge/records';
import { agentInstalled, currentAgent, initialState, type AppState } from './state';

const project = (agent: AgentId): LoadedProject => ({
  meta: { id: 'a', title: 'New video', createdAt: 1, updatedAt: 1, agent, sessionId: null, lastRender: null },
  chat: [],
  files: {},
  dir: '/p/a',
});
const settings = (agent: AgentId): Settings => ({ agent, claudeModel: '', codexModel: '', renderQuality: 'looks' });
const tools = (claude: string | null, codex: string | null): DepsStatus => ({
  node: 'v22.1.0',
  nodeOk: true,
  ffmpeg: '6.0',
  engine: '0.8.170',
  engineExpected: '0.8.170',
  chrome: true,
  claude,
  codex,
  ready: true,
});

const CLAUDE_ONLY = tools('2.1.0', null);
const CODEX_ONLY = tools(null, '0.40.0');

describe('the current agent and whether it is installed', () => {
  it.each<[string, Partial<AppState>, AgentId, boolean]>([
    ['nothing loaded, no status yet', {}, 'claude', true],
    ['settings only', { settings: settings('codex') }, 'codex', true],
    ['the project over the settings', { settings: settings('codex'), openProject: project('claude') }, 'claude', true],
    ['the project over the settings, the other way', { settings: settings('claude'), openProject: project('codex') }, 'codex', true],
    ['a ChatGPT project with only Claude Code installed', { openProject: project('codex'), toolStatus: CLAUDE_ONLY }, 'codex', false],
    ['ChatGPT from the settings with only Claude Code installed', { settings: settings('codex'), toolStatus: CLAUDE_ONLY }, 'codex', false],
    ['a Claude Code project with only ChatGPT installed', { openProject: project('claude'), toolStatus: CODEX_ONLY }, 'claude', false],
    ['Claude Code by default with only ChatGPT installed', { toolStatus: CODEX_ONLY }, 'claude', false],
    ['a ChatGPT project with ChatGPT installed', { openProject: project('codex'), toolStatus: CODEX_ONLY }, 'codex', true],
    ['a Claude Code project with Claude Code installed', { openProject: project('claude'), toolStatus: CLAUDE_ONLY }, 'claude', true],
    ['neither installed', { settings: settings('claude'), toolStatus: tools(null, null) }, 'claude', false],
  ])('%s', (_case, patch, agent, installed) => {
    const state: AppState = { ...initialState, ...patch };
    expect(currentAgent(state)).toBe(agent);
    expect(agentInstalled(state)).toBe(installed);
  });
});

// The wrappers send exactly their argument objects, and they agree with the commands the native
// side registers: same names, same argument keys.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { sourceTexts } from '../testing/nativeSources';
import * as commands from './commands';

// Every wrapper, called once, with the exact argument object it must send. `CH` marks a channel.
const CH = Symbol('channel');
const noop = () => {};
const table: [keyof typeof commands, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ['settingsGet', () => commands.settingsGet(), 'settings_get', {}],
  [
    'settingsSet',
    () => commands.settingsSet({ agent: 'codex', claudeModel: '', codexModel: 'm', renderQuality: 'draft' }),
    'settings_set',
    { settings: { agent: 'codex', claudeModel: '', codexModel: 'm', renderQuality: 'draft' } },
  ],
  ['projectsList', () => commands.projectsList(), 'projects_list', {}],
  ['projectCreate', () => commands.projectCreate(), 'project_create', {}],
  ['projectLoad', () => commands.projectLoad('p1'), 'project_load', { id: 'p1' }],
  ['projectChat', () => commands.projectChat('p1', 120), 'project_chat', { id: 'p1', before: 120 }],
  ['projectFiles', () => commands.projectFiles('p1'), 'project_files', { id: 'p1' }],
  ['projectDelete', () => commands.projectDelete('p1'), 'project_delete', { id: 'p1' }],
  ['projectReveal', () => commands.projectReveal('p1'), 'project_reveal', { id: 'p1' }],
  ['previewAssetsBase', () => commands.previewAssetsBase('p1'), 'preview_assets_base', { id: 'p1' }],
  ['templatesList', () => commands.templatesList(), 'templates_list', {}],
  ['projectFromTemplate', () => commands.projectFromTemplate('demodex'), 'project_from_template', { templateId: 'demodex' }],
  [
    'agentSend',
    () => commands.agentSend('p1', 'hi', ['/a.png'], noop),
    'agent_send',
    { projectId: 'p1', prompt: 'hi', attachments: ['/a.png'], onEvent: CH },
  ],
  ['agentCancel', () => commands.agentCancel('p1'), 'agent_cancel', { projectId: 'p1' }],
  ['agentCodexModels', () => commands.agentCodexModels(), 'agent_codex_models', {}],
  ['renderStart', () => commands.renderStart('p1', noop), 'render_start', { projectId: 'p1', onEvent: CH }],
  ['renderCancel', () => commands.renderCancel('p1'), 'render_cancel', { projectId: 'p1' }],
  ['renderSaveAs', () => commands.renderSaveAs('p1', '/out.mp4'), 'render_save_as', { projectId: 'p1', destination: '/out.mp4' }],
  ['renderReveal', () => commands.renderReveal('p1'), 'render_reveal', { projectId: 'p1' }],
  ['jobsAttach', () => commands.jobsAttach(noop), 'jobs_attach', { onEvent: CH }],
  ['depsStatus', () => commands.depsStatus(), 'deps_status', {}],
  ['depsInstallEngine', () => commands.depsInstallEngine(noop), 'deps_install_engine', { onEvent: CH }],
  [
    'reportSend',
    () => commands.reportSend('boom', 'Preview', null),
    'report_send',
    {
      error: 'boom',
      context: 'Preview',
      agent: null,
      locale: navigator.language,
      timezone: Intl.DateTimeFormat().resolvedOptions().timeZone,
    },
  ],
  ['updateCheck', () => commands.updateCheck(), 'update_check', {}],
  ['updateOpen', () => commands.updateOpen(null), 'update_open', { url: null }],
  ['accountStatus', () => commands.accountStatus(), 'account_status', {}],
  ['accountOpenConnect', () => commands.accountOpenConnect(), 'account_open_connect', {}],
  ['accountOpenPlans', () => commands.accountOpenPlans(), 'account_open_plans', {}],
  ['accountConnect', () => commands.accountConnect('gd_x'), 'account_connect', { key: 'gd_x' }],
  ['accountUsage', () => commands.accountUsage(), 'account_usage', {}],
  ['accountDisconnect', () => commands.accountDisconnect(), 'account_disconnect', {}],
  ['sfxStatus', () => commands.sfxStatus(), 'sfx_status', {}],
  ['sfxDownload', () => commands.sfxDownload(noop), 'sfx_download', { onEvent: CH }],
  ['sfxCancel', () => commands.sfxCancel(), 'sfx_cancel', {}],
  ['sfxRemove', () => commands.sfxRemove(), 'sfx_remove', {}],
  ['sfxReveal', () => commands.sfxReveal(), 'sfx_reveal', {}],
  ['sfxAddCustom', () => commands.sfxAddCustom(['/a.wav']), 'sfx_add_custom', { paths: ['/a.wav'] }],
  ['sfxRemoveCustom', () => commands.sfxRemoveCustom('c1'), 'sfx_remove_custom', { id: 'c1' }],
];

// Wrappers whose native command is built by work still under way; each leaves this list as soon
// as its command is registered (the test below fails while a registered one is still listed).
const waitingForNative = new Set<string>([]);

// Registered natively, never called by the page.
const neverCalled = new Set(['project_rename', 'project_set_agent', 'agent_running']);

let sent: { cmd: string; args: Record<string, unknown> }[] = [];
class FakeChannel {
  constructor(public onmessage: unknown) {}
}
beforeEach(() => {
  sent = [];
  window.__GD__ = {
    invoke: (cmd: string, args: Record<string, unknown>) => {
      sent.push({ cmd, args });
      return Promise.resolve(null);
    },
    channel: (fn: unknown) => new FakeChannel(fn),
  } as never;
});
afterEach(() => {
  delete window.__GD__;
});

function sentArgs(args: Record<string, unknown>) {
  return Object.fromEntries(Object.entries(args).map(([k, v]) => [k, v instanceof FakeChannel ? CH : v]));
}

describe('wrappers', () => {
  it('the table covers every exported wrapper once', () => {
    expect(table.map(([name]) => name).sort()).toEqual(Object.keys(commands).sort());
  });

  it.each(table)('%s sends its exact argument object', async (_name, run, cmd, args) => {
    await run();
    expect(sent).toHaveLength(1);
    expect(sent[0].cmd).toBe(cmd);
    expect(sentArgs(sent[0].args)).toStrictEqual(args);
  });
});

// --- the native side's registrations, read from the C++ sources ---

// The argument decoders of the command-argument class: its methods that take a `key`.
function decoderNames(sources: string[]): Set<string> {
  for (const text of sources) {
    const m = /class CallArgs\b[\s\S]*?\n};/.exec(text);
    if (!m) continue;
    return new Set([...m[0].matchAll(/\b(\w+)\(const char\* key[,)]/g)].map((d) => d[1]));
  }
  throw new Error('the command-argument class was not found under src/');
}

// name -> argument keys, for every command registered with `<dispatcher>.add("name", ...)`.
function nativeCommands(): Map<string, Set<string>> {
  const texts = sourceTexts('src');
  const decoders = decoderNames(texts);
  const found = new Map<string, Set<string>>();
  for (const text of texts) {
    // Commands are registered with add(), or add_text() for those that answer with ready JSON text.
    const starts = [...text.matchAll(/\.add(?:_text)?\(\s*"([a-z_]+)"/g)];
    starts.forEach((start, i) => {
      const body = text.slice(start.index, i + 1 < starts.length ? starts[i + 1].index : undefined);
      const keys = new Set<string>();
      for (const use of body.matchAll(/\.(\w+)(?:<[\w:]+>)?\(\s*"(\w+)"\s*[,)]/g)) if (decoders.has(use[1])) keys.add(use[2]);
      found.set(start[1], keys);
    });
  }
  return found;
}

describe('the wrapper list against the native registrations', () => {
  const native = nativeCommands();
  const wrapped = new Map(table.map(([, , cmd, args]) => [cmd, new Set(Object.keys(args))]));

  it('finds the native table', () => {
    expect(native.get('settings_set')).toEqual(new Set(['settings']));
  });

  it('every native command has a wrapper with the same argument keys', () => {
    for (const [cmd, keys] of native) {
      if (cmd.startsWith('gd_test_') || neverCalled.has(cmd)) continue;
      expect(wrapped.has(cmd), `no wrapper for ${cmd}`).toBe(true);
      expect([...wrapped.get(cmd)!].sort(), cmd).toEqual([...keys].sort());
    }
  });

  it('every wrapper has a native command, or is listed as waiting for one', () => {
    for (const cmd of wrapped.keys()) {
      if (waitingForNative.has(cmd)) expect(native.has(cmd), `${cmd} is registered now: take it off the waiting list`).toBe(false);
      else expect(native.has(cmd), `${cmd} is not registered natively`).toBe(true);
    }
  });

  it('the commands the page never calls have no wrapper', () => {
    for (const cmd of neverCalled) expect(wrapped.has(cmd)).toBe(false);
  });
});

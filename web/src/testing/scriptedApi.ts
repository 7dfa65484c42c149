// A native side for the page's tests whose every call waits until the test answers it: the
// calls in the order made, the event channels handed to it, and answer/refuse to release one.
import type { ProjectMeta } from '../bridge/records';
import type { Api } from '../store/store';

interface Pending {
  cmd: string;
  args: unknown[];
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
}

// Lets every promise settled so far run its handlers.
export const settle = () => new Promise((r) => setTimeout(r, 0));

// The calls that hand the native side a channel, and the place of the channel among their
// arguments; the channel is kept under the call's first argument (the project).
// The channel of jobsAttach, which names no project, is kept under "jobs".
const channelArgument: Record<string, number> = { renderStart: 1, agentSend: 3, jobsAttach: 0 };

const commands = [
  'depsStatus',
  'projectsList',
  'settingsGet',
  'settingsSet',
  'projectLoad',
  'projectCreate',
  'projectFromTemplate',
  'projectDelete',
  'projectReveal',
  'projectFiles',
  'projectChat',
  'agentCancel',
  'renderStart',
  'renderCancel',
  'agentSend',
  'jobsAttach',
] as const;

export function scriptedApi<Extra = unknown, Event = unknown>() {
  const pending: Pending[] = [];
  const log: string[] = [];
  const channels = new Map<string, (e: Event) => void>();
  const make =
    (cmd: string) =>
    (...args: unknown[]) =>
      new Promise((resolve, reject) => {
        log.push(`${cmd}${typeof args[0] === 'string' ? ` ${args[0]}` : ''}`);
        const at = channelArgument[cmd];
        if (at !== undefined) channels.set(cmd === 'jobsAttach' ? 'jobs' : (args[0] as string), args[at] as (e: Event) => void);
        pending.push({ cmd, args, resolve, reject });
      });
  const api = Object.fromEntries(commands.map((n) => [n, make(n)])) as unknown as Api & Extra;
  const take = (cmd: string, arg?: string) => {
    const i = pending.findIndex((p) => p.cmd === cmd && (arg === undefined || p.args[0] === arg));
    if (i < 0) throw new Error(`no pending ${cmd} ${arg ?? ''}; pending: ${pending.map((p) => p.cmd).join(', ')}`);
    return pending.splice(i, 1)[0];
  };
  return {
    api,
    log,
    pending,
    channels,
    // The arguments of the first call of `cmd` still waiting.
    args: (cmd: string) => pending.find((p) => p.cmd === cmd)?.args,
    event: async (projectId: string, e: Event) => {
      channels.get(projectId)!(e);
      await settle();
    },
    answer: async (cmd: string, value: unknown, arg?: string) => {
      take(cmd, arg).resolve(value);
      await settle();
    },
    refuse: async (cmd: string, reason: unknown, arg?: string) => {
      take(cmd, arg).reject(reason);
      await settle();
    },
  };
}

// A project's stored record as the native side lists it.
export const projectMeta = (id: string, title = 'New video'): ProjectMeta => ({
  id,
  title,
  createdAt: 1,
  updatedAt: 1,
  agent: 'claude',
  sessionId: null,
  lastRender: null,
});

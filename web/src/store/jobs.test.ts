// Following the turns and renders a page that went had started: what the new page shows of each,
// how their later events and ends land, and that an end reloads only what is still open.
import { describe, expect, it } from 'vitest';
import type { DepsStatus, JobEvent, LoadedProject, Settings } from '../bridge/records';
import { busyIds, canRender } from './state';
import { createStore } from './store';
import { projectMeta as meta, scriptedApi, settle } from '../testing/scriptedApi';

const loaded = (id: string, files: Record<string, string> = { 'index.html': 'x' }): LoadedProject => ({
  meta: meta(id),
  chat: [],
  files,
  dir: `/p/${id}`,
});
const status: DepsStatus = {
  node: 'v22.1.0',
  nodeOk: true,
  ffmpeg: '6.0',
  engine: '0.8.170',
  engineExpected: '0.8.170',
  chrome: true,
  claude: '2.1.0',
  codex: null,
  ready: true,
};
const settings: Settings = { agent: 'claude', claudeModel: '', codexModel: '', renderQuality: 'looks' };

async function started(projects: string[]) {
  const n = scriptedApi<unknown, JobEvent>();
  const store = createStore(n.api, async () => true);
  void store.attachJobs();
  void store.start();
  await n.answer('depsStatus', status);
  await n.answer(
    'projectsList',
    projects.map((id) => meta(id)),
  );
  await n.answer('settingsGet', settings);
  await n.answer('projectLoad', loaded(projects[0]), projects[0]);
  n.log.length = 0;
  const send = async (e: JobEvent) => {
    n.channels.get('jobs')!(e);
    await settle();
  };
  return { n, store, send };
}

describe('jobs a page that went had started', () => {
  it('a turn shows what it has said so far, its busy mark and Stop, follows on, and its end reloads the open project', async () => {
    const { n, store, send } = await started(['a', 'b']);
    await send({ type: 'running', kind: 'agent', projectId: 'a', text: 'Working on it.', activity: ['Wrote index.html'] });
    expect(store.get().liveTurns.get('a')).toEqual({ text: 'Working on it.', activity: ['Wrote index.html'] });
    expect([...busyIds(store.get())]).toEqual(['a']);
    // A live turn keeps the render button off, as for a turn this page started.
    expect(canRender(store.get())).toBe(false);

    await send({ type: 'event', kind: 'agent', projectId: 'a', event: { type: 'text', text: 'Almost there.' } });
    await send({ type: 'event', kind: 'agent', projectId: 'a', event: { type: 'activity', label: 'Took a peek at the video' } });
    expect(store.get().liveTurns.get('a')).toEqual({
      text: 'Working on it.\n\nAlmost there.',
      activity: ['Wrote index.html', 'Took a peek at the video'],
    });
    await send({ type: 'event', kind: 'agent', projectId: 'a', event: { type: 'filesChanged' } });
    expect(n.log).toEqual(['projectFiles a']);

    void store.stopAgent('a');
    await settle();
    expect(n.log).toContain('agentCancel a');

    await send({ type: 'event', kind: 'agent', projectId: 'a', event: { type: 'done', error: null, cancelled: true } });
    await send({ type: 'ended', kind: 'agent', projectId: 'a', error: null });
    expect(store.get().liveTurns.has('a')).toBe(false);
    await n.answer('projectsList', [meta('a'), meta('b')]);
    await n.answer('projectLoad', loaded('a'), 'a');
    expect(store.get().toast).toBeNull();
  });

  it('a render shows its progress and Stop, follows on, and its end reloads the open project', async () => {
    const { n, store, send } = await started(['a']);
    await send({
      type: 'running',
      kind: 'render',
      projectId: 'a',
      progress: { type: 'progress', stage: 'capture', label: 'Drawing frames', percent: 40 },
    });
    expect(store.get().renderStates.get('a')).toEqual({ status: 'rendering', label: 'Drawing frames', percent: 40 });
    await send({
      type: 'event',
      kind: 'render',
      projectId: 'a',
      event: { type: 'progress', stage: 'encode', label: 'Encoding video', percent: 90 },
    });
    expect(store.get().renderStates.get('a')).toEqual({ status: 'rendering', label: 'Encoding video', percent: 90 });
    await send({ type: 'event', kind: 'render', projectId: 'a', event: { type: 'done', path: '/p/a/renders/v.mp4' } });
    await send({ type: 'ended', kind: 'render', projectId: 'a', error: null });
    expect(store.get().renderStates.get('a')).toEqual({ status: 'idle' });
    expect(n.log).toEqual(['projectLoad a']);
  });

  it('a render that has not reported progress yet shows as getting ready', async () => {
    const { store, send } = await started(['a']);
    await send({ type: 'running', kind: 'render', projectId: 'a', progress: null });
    expect(store.get().renderStates.get('a')).toEqual({ status: 'rendering', label: 'Getting ready', percent: 0 });
  });

  const ends: [string, JobEvent[], unknown][] = [
    [
      'a failed render',
      [
        { type: 'event', kind: 'render', projectId: 'b', event: { type: 'failed', message: 'Out of disk space' } },
        { type: 'ended', kind: 'render', projectId: 'b', error: null },
      ],
      { status: 'failed', message: 'Out of disk space' },
    ],
    [
      'a render whose command failed after the run',
      [{ type: 'ended', kind: 'render', projectId: 'b', error: 'Could not save project.json' }],
      { status: 'failed', message: 'Could not save project.json' },
    ],
  ];
  it.each(ends)(
    '%s that ended while no page was there shows in its project, and a project not open is not reloaded',
    async (_, events, state) => {
      const { n, store, send } = await started(['a', 'b']);
      for (const e of events) await send(e);
      expect(store.get().renderStates.get('b')).toEqual(state);
      expect(n.log).toEqual([]);
    },
  );

  it("a turn's failure after its run becomes the toast", async () => {
    const { n, store, send } = await started(['a']);
    await send({ type: 'ended', kind: 'agent', projectId: 'a', error: 'Could not save the chat.' });
    expect(store.get().toast).toBe('Could not save the chat.');
    await n.answer('projectsList', [meta('a')]);
    expect(n.log).toEqual(['projectsList', 'projectLoad a']);
  });

  it('a turn and a render that wait to save their ends show it, and Stop lets the page go on', async () => {
    const { n, store, send } = await started(['a', 'b']);
    await send({ type: 'running', kind: 'agent', projectId: 'a', text: 'Done.', activity: [], saving: true });
    await send({ type: 'running', kind: 'render', projectId: 'b', progress: null, saving: true });
    expect(store.get().liveTurns.get('a')).toEqual({ text: 'Done.', activity: [], saving: true });
    expect(store.get().renderStates.get('b')).toEqual({ status: 'saving' });
    expect([...busyIds(store.get())].sort()).toEqual(['a', 'b']);

    void store.stopAgent('a');
    void store.stopRender('b');
    await settle();
    expect(n.log).toEqual(expect.arrayContaining(['agentCancel a', 'renderCancel b']));
    expect(store.get().liveTurns.size).toBe(0);
    expect(store.get().openProject!.chat.map((e) => [e.kind, e.text])).toEqual([
      ['assistant', 'Done.'],
      ['notice', 'The reply is kept. It is saved to this chat as soon as the other Glimmerdeck window lets go of your projects.'],
    ]);
    expect(store.get().renderStates.get('b')).toEqual({ status: 'idle' });
    expect([...busyIds(store.get())]).toEqual([]);
  });
});

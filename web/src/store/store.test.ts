// The frame's procedures against a scripted native side whose answers the test releases one by
// one: the start, late results, deleting, rendering and saving settings.
import { describe, expect, it } from 'vitest';
import type { DepsStatus, LoadedProject, RenderEvent, Settings } from '../bridge/records';
import { loadLanguage } from '../i18n/translate';
import { beforeStudioLeaves } from './leaving';
import { busyIds, canRender, renderBarShown, type AppState } from './state';
import { createStore } from './store';
import { projectMeta as meta, scriptedApi, settle } from '../testing/scriptedApi';

const scripted = () => scriptedApi<unknown, RenderEvent>();
const loaded = (id: string, files: Record<string, string> = {}): LoadedProject => ({ meta: meta(id), chat: [], files, dir: `/p/${id}` });
const status = (ready: boolean): DepsStatus => ({
  node: 'v22.1.0',
  nodeOk: true,
  ffmpeg: '6.0',
  engine: ready ? '0.8.170' : null,
  engineExpected: '0.8.170',
  chrome: ready,
  claude: '2.1.0',
  codex: null,
  ready,
});
const settings: Settings = { agent: 'claude', claudeModel: '', codexModel: '', renderQuality: 'looks' };
const confirmYes = async () => true;

describe('the start', () => {
  it('sends its three calls before any of them answers', async () => {
    const n = scripted();
    const store = createStore(n.api, confirmYes);
    void store.start();
    await settle();
    expect(n.log).toEqual(['depsStatus', 'projectsList', 'settingsGet']);
    expect(store.get().started).toBe(false);
  });

  const orders = [
    ['depsStatus', 'projectsList', 'settingsGet'],
    ['settingsGet', 'projectsList', 'depsStatus'],
    ['projectsList', 'settingsGet', 'depsStatus'],
  ];
  it.each(orders)('ends the same whatever the order of the answers (%s first)', async (...order) => {
    const n = scripted();
    const store = createStore(n.api, confirmYes);
    void store.start();
    const replies: Record<string, unknown> = { depsStatus: status(false), projectsList: [meta('b'), meta('a')], settingsGet: settings };
    for (const cmd of order) {
      expect(store.get().started).toBe(false);
      await n.answer(cmd, replies[cmd]);
    }
    // Not ready: the setup screen is open, and the most recent project loads all the same.
    expect(store.get()).toMatchObject({ started: true, setupOpen: true, settings, toast: null });
    expect(store.get().projects.map((p) => p.id)).toEqual(['b', 'a']);
    await n.answer('projectLoad', loaded('b'), 'b');
    expect(store.get().openProject?.meta.id).toBe('b');
  });

  it('takes the tool status and the list as each arrives', async () => {
    const n = scripted();
    const store = createStore(n.api, confirmYes);
    void store.start();
    await n.answer('projectsList', [meta('a')]);
    expect(store.get().projects).toHaveLength(1);
    await n.answer('depsStatus', status(true));
    expect(store.get().toolStatus?.ready).toBe(true);
    expect(store.get().started).toBe(false);
    await n.answer('settingsGet', settings);
    expect(store.get()).toMatchObject({ started: true, setupOpen: false });
  });

  it.each([
    [[], false],
    [['npm'], true],
    [['claude'], true],
  ])('with a ready status whose unanswered programs are %j, opens the setup screen: %s', async (unanswered, open) => {
    const n = scripted();
    const store = createStore(n.api, confirmYes);
    void store.start();
    await n.answer('depsStatus', { ...status(true), unanswered });
    await n.answer('projectsList', []);
    await n.answer('settingsGet', settings);
    expect(store.get()).toMatchObject({ started: true, setupOpen: open });
  });

  it('loads nothing when there is no project', async () => {
    const n = scripted();
    const store = createStore(n.api, confirmYes);
    void store.start();
    await n.answer('depsStatus', status(true));
    await n.answer('projectsList', []);
    await n.answer('settingsGet', settings);
    expect(store.get().started).toBe(true);
    expect(n.pending).toHaveLength(0);
  });

  it('shows the first failure in time, stays unstarted, and starts again on retry', async () => {
    const n = scripted();
    const store = createStore(n.api, confirmYes);
    void store.start();
    await n.refuse('settingsGet', 'Could not read settings.json: Is a directory');
    await n.refuse('depsStatus', new Error('second'));
    expect(store.get().toast).toBeNull(); // still waiting for the list
    await n.answer('projectsList', [meta('a')]);
    expect(store.get()).toMatchObject({ started: false, settings: null, toast: 'Could not read settings.json: Is a directory' });
    expect(n.pending).toHaveLength(0); // nothing was loaded

    void store.start();
    await settle();
    expect(store.get().toast).toBeNull();
    await n.answer('depsStatus', status(true));
    await n.answer('projectsList', []);
    await n.answer('settingsGet', settings);
    expect(store.get()).toMatchObject({ started: true, toast: null, settings });
  });
});

async function startedWith(projects: string[], open?: string, files: Record<string, string> = {}) {
  const n = scripted();
  const store = createStore(n.api, confirmYes);
  void store.start();
  await n.answer('depsStatus', status(true));
  await n.answer(
    'projectsList',
    projects.map((id) => meta(id)),
  );
  await n.answer('settingsGet', settings);
  if (projects.length) await n.answer('projectLoad', loaded(projects[0], files), projects[0]);
  if (open && open !== projects[0]) {
    void store.selectProject(open);
    await n.answer('projectLoad', loaded(open, files), open);
  }
  n.log.length = 0;
  return { n, store };
}

describe('late results', () => {
  it('a turn in project A while B is open leaves B alone and updates only A', async () => {
    const { n, store } = await startedWith(['a', 'b'], 'a', { 'index.html': 'A' });
    store.setLiveTurn('a', { text: '', activity: [] });
    void store.selectProject('b');
    await n.answer('projectLoad', loaded('b', { 'index.html': 'B' }), 'b');
    // A's files change and its turn goes on while B is open.
    void store.refreshFiles('a');
    store.setLiveTurn('a', { text: 'Done', activity: ['Built your video'] });
    await n.answer('projectFiles', { 'index.html': 'A2' }, 'a');
    expect(store.get().openProject?.meta.id).toBe('b');
    expect(store.get().openProject?.files).toEqual({ 'index.html': 'B' });
    expect(store.get().liveTurns.get('a')).toEqual({ text: 'Done', activity: ['Built your video'] });
    // The reload after A's turn does not happen while B is open.
    await store.reloadIfOpen('a');
    expect(n.log).not.toContain('projectLoad a');
    store.setLiveTurn('a', undefined);
    expect(store.get().liveTurns.has('a')).toBe(false);
  });

  it('refreshed files reach the project that is still open', async () => {
    const { n, store } = await startedWith(['a'], 'a', { 'index.html': 'A' });
    void store.refreshFiles('a');
    await n.answer('projectFiles', { 'index.html': 'A2' }, 'a');
    expect(store.get().openProject?.files).toEqual({ 'index.html': 'A2' });
  });

  it('an older load answering after a newer one does not open its project', async () => {
    const { n, store } = await startedWith(['a', 'b', 'c']);
    void store.selectProject('b');
    void store.selectProject('c');
    await n.answer('projectLoad', loaded('c'), 'c');
    await n.answer('projectLoad', loaded('b'), 'b');
    expect(store.get().openProject?.meta.id).toBe('c');
  });

  it('renders of two projects keep their own entries, and only the open one reloads', async () => {
    const { n, store } = await startedWith(['a', 'b'], 'a', { 'index.html': 'x' });
    void store.render();
    await settle();
    void store.selectProject('b');
    await n.answer('projectLoad', loaded('b', { 'index.html': 'y' }), 'b');
    void store.render();
    await settle();
    n.channels.get('a')!({ type: 'progress', stage: 'capture', label: 'Drawing frames', percent: 40 });
    n.channels.get('b')!({ type: 'failed', message: 'The render stopped without saying why.' });
    expect(store.get().renderStates.get('a')).toEqual({ status: 'rendering', label: 'Drawing frames', percent: 40 });
    expect(store.get().renderStates.get('b')).toEqual({ status: 'failed', message: 'The render stopped without saying why.' });
    expect([...busyIds(store.get())]).toEqual(['a']);
    n.channels.get('a')!({ type: 'done', path: '/p/a/renders/v.mp4' });
    await n.answer('renderStart', null, 'a');
    expect(n.log).not.toContain('projectLoad a');
    await n.answer('renderStart', null, 'b');
    expect(n.log).toContain('projectLoad b');
    expect(store.get().renderStates.get('a')).toEqual({ status: 'idle' });
  });
});

describe('the render procedure', () => {
  it('a refusal before the render becomes the failed state, with nothing reloaded', async () => {
    const { n, store } = await startedWith(['a']);
    void store.render();
    await settle();
    expect(store.get().renderStates.get('a')).toEqual({ status: 'rendering', label: 'Getting ready', percent: 0 });
    await n.refuse('renderStart', 'There is nothing to render yet. Describe a video first.');
    expect(store.get().renderStates.get('a')).toEqual({
      status: 'failed',
      message: 'There is nothing to render yet. Describe a video first.',
    });
    expect(n.log).toEqual(['renderStart a']);
    expect(renderBarShown(store.get())).toBe(true);
    expect(canRender(store.get())).toBe(false);
  });

  it("keeps a finished render's script error beside the video until the next render starts", async () => {
    const { n, store } = await startedWith(['a'], 'a', { 'index.html': 'x' });
    void store.render();
    await settle();
    n.channels.get('a')!({ type: 'done', path: '/p/a/renders/v.mp4', scriptError: 'helper is not defined' });
    await n.answer('renderStart', null, 'a');
    expect(store.get().renderStates.get('a')).toEqual({ status: 'idle', scriptError: 'helper is not defined' });
    expect(canRender(store.get())).toBe(true);
    void store.render();
    await settle();
    expect(store.get().renderStates.get('a')).toEqual({ status: 'rendering', label: 'Getting ready', percent: 0 });
    n.channels.get('a')!({ type: 'done', path: '/p/a/renders/w.mp4' });
    await n.answer('renderStart', null, 'a');
    expect(store.get().renderStates.get('a')).toEqual({ status: 'idle' });
  });

  it('lets Stop end the wait while a finished video is recorded, and leaves a next render its own state', async () => {
    const { n, store } = await startedWith(['a'], 'a', { 'index.html': 'x' });
    void store.render();
    await settle();
    n.channels.get('a')!({ type: 'saving' });
    expect(store.get().renderStates.get('a')).toEqual({ status: 'saving' });
    expect(busyIds(store.get())).toEqual(new Set(['a']));
    void store.stopRender('a');
    await settle();
    expect(n.log).toContain('renderCancel a');
    expect(store.get().renderStates.get('a')).toEqual({ status: 'idle' });
    expect(store.get().toast).toMatch(/^The video is finished and in the project’s renders folder\./);
    void store.render();
    await settle();
    // The first render's end comes once its video is recorded; the running one keeps its state.
    await n.answer('renderStart', null, 'a');
    expect(store.get().renderStates.get('a')).toEqual({ status: 'rendering', label: 'Getting ready', percent: 0 });
    await n.answer('projectLoad', loaded('a', { 'index.html': 'x' }), 'a');
    n.channels.get('a')!({ type: 'done', path: '/p/a/renders/w.mp4' });
    await n.answer('renderStart', null, 'a');
    expect(store.get().renderStates.get('a')).toEqual({ status: 'idle' });
  });

  it('does nothing without an open project', async () => {
    const { n, store } = await startedWith([]);
    await store.render();
    expect(n.log).toEqual([]);
  });
});

describe('deleting', () => {
  it('asks first, cancels the jobs, deletes, lists, and opens the most recent remaining project', async () => {
    const { n, store } = await startedWith(['a', 'b']);
    const asked: string[] = [];
    const confirming = createStore(n.api, async (title, body) => (asked.push(title, body), true));
    // The confirming store shares the scripted side; start it on the same projects.
    void confirming.start();
    await n.answer('depsStatus', status(true));
    await n.answer('projectsList', [meta('a'), meta('b')]);
    await n.answer('settingsGet', settings);
    await n.answer('projectLoad', loaded('a'), 'a');
    n.log.length = 0;
    void confirming.remove({ id: 'a', title: 'New video' });
    await settle();
    await n.answer('agentCancel', false);
    await n.answer('renderCancel', false);
    await n.refuse('projectDelete', 'Could not delete the project: Permission denied');
    await n.answer('projectsList', [meta('b')]);
    expect(asked).toEqual(['Delete video', 'Delete "New video"? Its files and exports are removed too.']);
    expect(n.log).toEqual(['agentCancel a', 'renderCancel a', 'projectDelete a', 'projectsList', 'projectLoad b']);
    expect(confirming.get()).toMatchObject({ openProject: null, toast: 'Could not delete the project: Permission denied' });
    await n.answer('projectLoad', loaded('b'), 'b');
    expect(confirming.get().openProject?.meta.id).toBe('b');
    expect(store.get().openProject?.meta.id).toBe('a');
  });

  it('asks in the current language, with the project title translated', async () => {
    const { n } = await startedWith(['a']);
    const asked: string[] = [];
    const store = createStore(n.api, async (title, body) => (asked.push(title, body), false));
    await loadLanguage('es');
    try {
      await store.remove({ id: 'a', title: 'New video' });
    } finally {
      await loadLanguage('en');
    }
    expect(asked).toEqual(['Eliminar video', '¿Eliminar «Nuevo video»? También se borran sus archivos y exportaciones.']);
  });

  it('does nothing when the user says no', async () => {
    const { n } = await startedWith(['a']);
    const store = createStore(n.api, async () => false);
    await store.remove({ id: 'a', title: 't' });
    expect(n.log).toEqual([]);
  });
});

describe('projects and settings', () => {
  it('create yields the new id and loads it; a failed create yields none with the toast', async () => {
    const { n, store } = await startedWith([]);
    const created = store.create();
    await n.answer('projectCreate', meta('n'));
    await n.answer('projectsList', [meta('n')]);
    await n.answer('projectLoad', loaded('n'), 'n');
    expect(await created).toBe('n');
    const failed = store.create();
    await n.refuse('projectCreate', 'Could not create the project: No space left on device');
    expect(await failed).toBeNull();
    expect(store.get().toast).toBe('Could not create the project: No space left on device');
  });

  it('a template copy that fails keeps the gallery open; a copied one closes it', async () => {
    const { n, store } = await startedWith([]);
    store.openTemplates();
    void store.fromTemplate('nope');
    await n.refuse('projectFromTemplate', 'That template does not exist.');
    expect(store.get()).toMatchObject({ templatesOpen: true, toast: 'That template does not exist.' });
    void store.fromTemplate('demodex');
    await n.answer('projectFromTemplate', meta('t'));
    await n.answer('projectsList', [meta('t')]);
    await n.answer('projectLoad', loaded('t'), 't');
    expect(store.get()).toMatchObject({ templatesOpen: false });
  });

  it('saving settings adopts the stored record and closes; a failure keeps the dialog open', async () => {
    const { n, store } = await startedWith([]);
    store.openSettings();
    void store.saveSettings({ ...settings, renderQuality: 'draft' });
    await n.refuse('settingsSet', 'Could not save settings: Read-only file system');
    expect(store.get()).toMatchObject({ settingsOpen: true, toast: 'Could not save settings: Read-only file system' });
    void store.saveSettings({ ...settings, renderQuality: 'draft' });
    await n.answer('settingsSet', { ...settings, renderQuality: 'draft' });
    expect(store.get()).toMatchObject({ settingsOpen: false, settings: { renderQuality: 'draft' } });
  });

  it('an account change opens the settings at Account and counts the change', async () => {
    const { store } = await startedWith([]);
    store.accountChanged({
      error: 'That does not look like a Glimmerdeck key. It starts with gd_.',
      status: { connected: false, email: null, keyHint: null },
    });
    store.accountChanged({ error: null, status: { connected: true, email: null, keyHint: 'gd_…abcd' } });
    const s: AppState = store.get();
    expect(s).toMatchObject({ settingsOpen: true, settingsSection: 'account', accountChange: { version: 2, notice: null } });
  });

  it('the gallery and the setup screen replace the studio once its preview has let go', async () => {
    const { n, store } = await startedWith(['a']);
    const letGo: Array<() => void> = [];
    const remove = beforeStudioLeaves(() => new Promise<void>((resolve) => letGo.push(resolve)));
    try {
      store.openTemplates();
      await settle();
      expect(store.get()).toMatchObject({ templatesOpen: false, setupOpen: false });
      letGo.shift()!();
      await settle();
      expect(store.get()).toMatchObject({ templatesOpen: true });
      store.closeTemplates();
      store.openSetup();
      await n.answer('depsStatus', status(false));
      expect(store.get()).toMatchObject({ setupOpen: false });
      letGo.shift()!();
      await settle();
      expect(store.get()).toMatchObject({ setupOpen: true, templatesOpen: false });
    } finally {
      remove();
    }
  });

  it('the gallery and the setup screen close each other; choosing a project closes the gallery only', async () => {
    const { n, store } = await startedWith(['a']);
    store.openSetup();
    await n.answer('depsStatus', status(false));
    store.openTemplates();
    expect(store.get()).toMatchObject({ setupOpen: false, templatesOpen: true });
    store.openSetup();
    expect(store.get()).toMatchObject({ setupOpen: true, templatesOpen: false });
    void store.selectProject('a');
    expect(store.get()).toMatchObject({ setupOpen: true, templatesOpen: false });
  });
});

describe('a long chat read in pieces', () => {
  const entry = (i: number) => ({ id: `e${i}`, kind: 'user' as const, text: `Entry ${i}`, activity: [], at: i });
  const range = (from: number, to: number) => Array.from({ length: to - from }, (_, k) => entry(from + k));
  const long = (id: string, from: number, to: number, extra: Partial<LoadedProject> = {}): LoadedProject => ({
    ...loaded(id),
    chat: range(from, to),
    chatStart: from,
    ...extra,
  });
  const ids = (store: ReturnType<typeof createStore>) => store.get().openProject?.chat.map((e) => e.id);

  async function openLong() {
    const { n, store } = await startedWith(['a', 'b']);
    void store.selectProject('a');
    await n.answer('projectLoad', long('a', 900, 1000), 'a');
    n.log.length = 0;
    return { n, store };
  }

  it('adds the older pieces in front, one call at a time, until the first entry', async () => {
    const { n, store } = await openLong();
    void store.loadOlderChat('a');
    void store.loadOlderChat('a');
    await settle();
    expect(n.log).toEqual(['projectChat a']);
    expect(n.args('projectChat')).toEqual(['a', 900]);
    await n.answer('projectChat', { start: 500, chat: range(500, 900) });
    expect(store.get().openProject?.chatStart).toBe(500);
    expect(ids(store)).toEqual(range(500, 1000).map((e) => e.id));
    void store.loadOlderChat('a');
    await n.answer('projectChat', { start: 0, chat: range(0, 500) });
    expect(ids(store)).toEqual(range(0, 1000).map((e) => e.id));
    // The whole history is there: nothing more is asked.
    n.log.length = 0;
    await store.loadOlderChat('a');
    expect(n.log).toEqual([]);
  });

  it('drops a piece for a project no longer open, and asks again for none that failed', async () => {
    const { n, store } = await openLong();
    void store.loadOlderChat('a');
    await settle();
    void store.selectProject('b');
    await n.answer('projectLoad', loaded('b'), 'b');
    await n.answer('projectChat', { start: 800, chat: range(800, 900) });
    expect(store.get().openProject?.meta.id).toBe('b');
    expect(store.get().openProject?.chat).toEqual([]);

    void store.selectProject('a');
    await n.answer('projectLoad', long('a', 900, 1000), 'a');
    n.log.length = 0;
    void store.loadOlderChat('a');
    await n.refuse('projectChat', 'Could not read chat.json: Permission denied');
    expect(store.get().toast).toBe('Could not read chat.json: Permission denied');
    await store.loadOlderChat('a');
    await store.loadOlderChat('a');
    expect(n.log).toEqual(['projectChat a']);
  });

  it('keeps the older entries read when the open project is loaded again after a turn', async () => {
    const { n, store } = await openLong();
    void store.loadOlderChat('a');
    await n.answer('projectChat', { start: 500, chat: range(500, 900) });
    store.appendToOpenChat('a', { ...entry(1000), id: 'pending-1' });
    void store.reloadIfOpen('a');
    // The turn added two entries; the newest piece now starts later.
    await n.answer('projectLoad', long('a', 902, 1002), 'a');
    expect(store.get().openProject?.chatStart).toBe(500);
    expect(ids(store)).toEqual(range(500, 1002).map((e) => e.id));
  });
});

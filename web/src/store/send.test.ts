// The send procedure against the real store and a native side whose answers the test releases:
// the pending entry, live text and activity, the files refresh only for the open project, the
// end step, a refusal, a new project when none is open, and two turns across project switches.
import { describe, expect, it } from 'vitest';
import type { AgentEvent, ChatEntry, LoadedProject } from '../bridge/records';
import { createStore } from './store';
import { busyIds, openLiveTurn } from './state';
import { createSend } from './send';
import { projectMeta as meta, scriptedApi, settle } from '../testing/scriptedApi';

const scripted = () => scriptedApi<{ agentSend: Parameters<typeof createSend>[1] }, AgentEvent>();
const loaded = (id: string, chat: ChatEntry[] = [], files: Record<string, string> = {}): LoadedProject => ({
  meta: meta(id),
  chat,
  files,
  dir: `/p/${id}`,
});

async function opened(n: ReturnType<typeof scripted>, id: string) {
  const store = createStore(n.api, async () => true);
  void store.load(id);
  await settle();
  await n.answer('projectLoad', loaded(id), id);
  return store;
}

describe('sending a prompt', () => {
  it('shows the pending entry and the live turn, then the stored chat after the reload', async () => {
    const n = scripted();
    const store = await opened(n, 'a');
    const send = createSend(store, n.api.agentSend);
    const done = send('Make a countdown', ['/home/ana/cat.png']);
    await settle();
    expect(n.args('agentSend')?.slice(0, 3)).toEqual(['a', 'Make a countdown', ['/home/ana/cat.png']]);
    const chat = store.get().openProject!.chat;
    expect(chat).toHaveLength(1);
    expect(chat[0]).toMatchObject({ kind: 'user', text: 'Make a countdown', activity: [] });
    expect(chat[0].id).toMatch(/^pending-\d+$/);
    expect(chat[0].attachments).toBeUndefined();
    expect(openLiveTurn(store.get())).toMatchObject({ text: '', activity: [] });
    expect(busyIds(store.get())).toEqual(new Set(['a']));

    await n.event('a', { type: 'session', id: 's1' });
    await n.event('a', { type: 'text', text: 'Hello' });
    await n.event('a', { type: 'activity', label: 'Built your video' });
    await n.event('a', { type: 'activity', label: 'Built your video' });
    await n.event('a', { type: 'text', text: 'World' });
    expect(openLiveTurn(store.get())).toMatchObject({ text: 'Hello\n\nWorld', activity: ['Built your video', 'Built your video'] });

    await n.event('a', { type: 'filesChanged' });
    expect(n.log).toContain('projectFiles a');
    await n.answer('projectFiles', { 'index.html': '<html></html>' }, 'a');
    expect(store.get().openProject!.files).toEqual({ 'index.html': '<html></html>' });

    await n.event('a', { type: 'done', error: null, cancelled: false });
    await n.answer('agentSend', null, 'a');
    expect(openLiveTurn(store.get())).toBeNull();
    await n.answer('projectsList', [meta('a', 'Make a countdown')]);
    const stored: ChatEntry[] = [
      { id: 'u1', kind: 'user', text: 'Make a countdown', activity: [], attachments: ['assets/cat.png'], at: 1 },
      { id: 'r1', kind: 'assistant', text: 'Hello\n\nWorld', activity: ['Built your video'], at: 2 },
    ];
    await n.answer('projectLoad', { ...loaded('a', stored), meta: meta('a', 'Make a countdown') }, 'a');
    await done;
    expect(store.get().openProject!.chat).toEqual(stored);
    expect(store.get().projects.map((p) => p.title)).toEqual(['Make a countdown']);
  });

  it('joins events that arrive together into the live turn in their order, the turn changing once', async () => {
    const n = scripted();
    const store = await opened(n, 'a');
    const send = createSend(store, n.api.agentSend);
    void send('Make a countdown', []);
    await settle();
    await n.event('a', { type: 'text', text: 'First' });
    let changes = 0;
    store.subscribe(() => changes++);
    const deliver = n.channels.get('a')!;
    deliver({ type: 'activity', label: 'Read index.html' });
    deliver({ type: 'text', text: 'Second' });
    deliver({ type: 'activity', label: 'Built your video' });
    deliver({ type: 'text', text: 'Third' });
    await settle();
    expect(openLiveTurn(store.get())).toMatchObject({
      text: 'First\n\nSecond\n\nThird',
      activity: ['Read index.html', 'Built your video'],
    });
    expect(changes).toBe(1);
  });

  it('shows a refusal in the toast and still runs the end step', async () => {
    const n = scripted();
    const store = await opened(n, 'a');
    const done = createSend(store, n.api.agentSend)('Again', []);
    await settle();
    await n.refuse('agentSend', 'This project is already working. Wait for it or stop it.');
    expect(store.get().toast).toBe('This project is already working. Wait for it or stop it.');
    expect(store.get().liveTurns.size).toBe(0);
    await n.answer('projectsList', [meta('a')]);
    await n.answer('projectLoad', loaded('a'), 'a');
    expect(await done).toEqual({ refused: true, project: 'a' });
    expect(store.get().openProject!.chat).toEqual([]);
  });

  it("answers a refusal of a new project's first turn with that project", async () => {
    const n = scripted();
    const store = createStore(n.api, async () => true);
    const done = createSend(store, n.api.agentSend)('x'.repeat(10), ['/home/ana/cat.png']);
    await settle();
    await n.answer('projectCreate', meta('new'));
    await n.answer('projectsList', [meta('new')]);
    await n.answer('projectLoad', loaded('new'), 'new');
    await n.refuse('agentSend', 'Your message is too long.');
    await n.answer('projectsList', [meta('new')]);
    await n.answer('projectLoad', loaded('new'), 'new');
    expect(await done).toEqual({ refused: true, project: 'new' });
  });

  it('creates a project when none is open and sends there', async () => {
    const n = scripted();
    const store = createStore(n.api, async () => true);
    const done = createSend(store, n.api.agentSend)('A countdown', []);
    await settle();
    await n.answer('projectCreate', meta('new'));
    await n.answer('projectsList', [meta('new')]);
    await n.answer('projectLoad', loaded('new'), 'new');
    expect(n.args('agentSend')?.slice(0, 2)).toEqual(['new', 'A countdown']);
    expect(store.get().openProject!.chat.map((e) => e.text)).toEqual(['A countdown']);
    await n.answer('agentSend', null);
    await n.answer('projectsList', [meta('new')]);
    await n.answer('projectLoad', loaded('new'), 'new');
    expect(await done).toEqual({ refused: false, project: 'new' });
  });

  it('sends nothing when the new project cannot be made', async () => {
    const n = scripted();
    const store = createStore(n.api, async () => true);
    const done = createSend(store, n.api.agentSend)('A countdown', []);
    await settle();
    await n.refuse('projectCreate', 'Could not create the project folder: No space left on device');
    expect(await done).toEqual({ refused: true, project: null });
    expect(n.log).not.toContain('agentSend new');
    expect(n.log.some((l) => l.startsWith('agentSend'))).toBe(false);
    expect(store.get().toast).toBe('Could not create the project folder: No space left on device');
  });

  it('keeps two turns apart across project switches', async () => {
    const n = scripted();
    const store = await opened(n, 'a');
    const send = createSend(store, n.api.agentSend);
    const turnA = send('Prompt A', []);
    await settle();
    void store.selectProject('b');
    await settle();
    await n.answer('projectLoad', loaded('b'), 'b');
    const turnB = send('Prompt B', []);
    await settle();
    expect(busyIds(store.get())).toEqual(new Set(['a', 'b']));

    // A's events while B is open touch only A's live turn; B's chat holds only B's pending entry.
    await n.event('a', { type: 'text', text: 'From A' });
    await n.event('a', { type: 'activity', label: 'Built your video' });
    await n.event('a', { type: 'filesChanged' });
    expect(n.log).not.toContain('projectFiles a');
    await n.event('b', { type: 'text', text: 'From B' });
    expect(openLiveTurn(store.get())).toMatchObject({ text: 'From B', activity: [] });
    expect(store.get().openProject!.chat.map((e) => e.text)).toEqual(['Prompt B']);
    expect(store.get().liveTurns.get('a')).toMatchObject({ text: 'From A', activity: ['Built your video'] });

    // Back to A: its live entry shows where it stands.
    void store.selectProject('a');
    await settle();
    await n.answer('projectLoad', loaded('a', [{ id: 'u', kind: 'user', text: 'Prompt A', activity: [], at: 1 }]), 'a');
    expect(openLiveTurn(store.get())).toMatchObject({ text: 'From A', activity: ['Built your video'] });

    // B ends while A is open: only the list is reloaded.
    await n.answer('agentSend', null, 'b');
    await n.answer('projectsList', [meta('a'), meta('b')]);
    await turnB;
    expect(n.pending.filter((p) => p.cmd === 'projectLoad')).toHaveLength(0);
    expect(store.get().openProject!.meta.id).toBe('a');
    expect(busyIds(store.get())).toEqual(new Set(['a']));

    await n.answer('agentSend', null, 'a');
    await n.answer('projectsList', [meta('a'), meta('b')]);
    await n.answer('projectLoad', loaded('a'), 'a');
    await turnA;
    expect(busyIds(store.get()).size).toBe(0);
  });

  it('adds a late files refresh only to the project still open', async () => {
    const n = scripted();
    const store = await opened(n, 'a');
    void createSend(store, n.api.agentSend)('Prompt A', []);
    await settle();
    await n.event('a', { type: 'filesChanged' });
    void store.selectProject('b');
    await settle();
    await n.answer('projectLoad', loaded('b', [], { 'index.html': 'B' }), 'b');
    await n.answer('projectFiles', { 'index.html': 'A' }, 'a');
    expect(store.get().openProject!.files).toEqual({ 'index.html': 'B' });
  });

  it('keeps the prompt with the turn once the agent has run, even when its end could not be saved', async () => {
    const n = scripted();
    const store = await opened(n, 'a');
    const done = createSend(store, n.api.agentSend)('Make it blue', []);
    await settle();
    await n.event('a', { type: 'text', text: 'Done, it is blue now.' });
    await n.event('a', { type: 'done', error: null, cancelled: false });
    await n.refuse('agentSend', 'That project no longer exists.');
    expect(store.get().toast).toBe('That project no longer exists.');
    await n.answer('projectsList', [meta('a')]);
    await n.answer('projectLoad', loaded('a'), 'a');
    expect(await done).toEqual({ refused: false, project: 'a' });
  });

  it('lets Stop end the wait while the reply is saved, keeps the reply in sight, and reloads once it is saved', async () => {
    const n = scripted();
    const store = await opened(n, 'a');
    const done = createSend(store, n.api.agentSend)('Make it blue', []);
    await settle();
    await n.event('a', { type: 'text', text: 'It is blue now.' });
    await n.event('a', { type: 'activity', label: 'Updated your video' });
    await n.event('a', { type: 'saving' });
    expect(openLiveTurn(store.get())).toMatchObject({ text: 'It is blue now.', saving: true });

    void store.stopAgent('a');
    await settle();
    expect(n.log).toContain('agentCancel a');
    expect(openLiveTurn(store.get())).toBeNull();
    const shown = store.get().openProject!.chat.map((e) => [e.kind, e.text]);
    expect(shown.slice(1)).toEqual([
      ['assistant', 'It is blue now.'],
      ['notice', 'The reply is kept. It is saved to this chat as soon as the other Glimmerdeck window lets go of your projects.'],
    ]);

    // A next turn of the project runs meanwhile; the first turn's late end leaves its live turn.
    void createSend(store, n.api.agentSend)('Now red', []);
    await settle();
    await n.event('a', { type: 'done', error: null, cancelled: false });
    await n.answer('agentSend', null, 'a');
    expect(openLiveTurn(store.get())).toMatchObject({ text: '', activity: [] });
    const stored: ChatEntry[] = [
      { id: 'u1', kind: 'user', text: 'Make it blue', activity: [], at: 1 },
      { id: 'r1', kind: 'assistant', text: 'It is blue now.', activity: ['Updated your video'], at: 2 },
    ];
    await n.answer('projectsList', [meta('a')]);
    await n.answer('projectLoad', loaded('a', stored), 'a');
    expect(await done).toEqual({ refused: false, project: 'a' });
    expect(store.get().openProject!.chat).toEqual(stored);
  });
});

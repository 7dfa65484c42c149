// The application as drawn: the failed start shows its message with a Retry that starts again,
// the first layout already shows the setup screen when something is missing, the title bar
// and the toast follow the state, and the native menu events act on the state current when they
// arrive.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { act } from 'preact/test-utils';
import type { DepsStatus, JobEvent, LoadedProject, ProjectMeta, Settings } from '../bridge/records';
import { loadLanguage } from '../i18n/translate';
import { App } from './App';
import { createStore, type Api } from '../store/store';

afterEach(async () => {
  cleanup();
  delete window.__GD__;
  await loadLanguage('en');
});

const settings: Settings = { agent: 'claude', claudeModel: '', codexModel: '', renderQuality: 'looks' };
const meta: ProjectMeta = { id: 'a1', title: 'New video', createdAt: 1, updatedAt: 1, agent: 'claude', sessionId: null, lastRender: null };
const project: LoadedProject = { meta, chat: [], files: {}, dir: '/p/a1' };
const status = (ready: boolean) => ({ ready, claude: '2.1', codex: null, engine: ready ? '0.8.170' : null }) as DepsStatus;

function api(overrides: Partial<Api> = {}): Api {
  return {
    depsStatus: async () => status(true),
    projectsList: async () => [meta],
    settingsGet: async () => settings,
    projectLoad: async () => project,
    jobsAttach: async () => null,
    ...overrides,
  } as Api;
}

// The shell's event listening, so the application can register its listeners; `emit` sends a
// native event to them as the shell does. Bridge commands the screens call themselves answer
// not connected, except the account status the settings dialog asks for.
window.__GD__ = undefined;
function withShell() {
  const handlers = new Map<string, ((e: { event: string; id: number; payload: unknown }) => void)[]>();
  window.__GD__ = {
    listen: async (event: string, handler: (e: { event: string; id: number; payload: unknown }) => void) => {
      handlers.set(event, [...(handlers.get(event) ?? []), handler]);
      return handlers.get(event)!.length;
    },
    unlisten: async () => {},
    invoke: async (cmd: string) => {
      if (cmd === 'account_status') return { connected: false, email: null, keyHint: null };
      throw 'Not connected.';
    },
    previewUrl: (name: string) => `gdpreview://localhost/${name}`,
    previewMediaSrc: (path: string) => `http://127.0.0.1:1/s/preview${path}`,
  } as never;
  return {
    emit(event: string, payload: unknown = null) {
      const listening = handlers.get(event) ?? [];
      if (listening.length !== 1) throw new Error(`${listening.length} listeners for ${event}`);
      listening[0]({ event, id: 1, payload });
    },
  };
}

describe('the application', () => {
  it('shows a failed start on the start surface, and Retry starts again', async () => {
    withShell();
    let failing = true;
    const store = createStore(
      api({
        settingsGet: async () => {
          if (failing) throw 'Could not read settings.json: Is a directory';
          return settings;
        },
      }),
      async () => true,
    );
    const { container } = render(<App store={store} />);
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('Could not read settings.json: Is a directory');
    expect(container.querySelector('.app')?.getAttribute('data-gd-drag-region')).toBe('true');
    failing = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await waitFor(() => expect(container.querySelector('.workspace')).not.toBeNull());
    await waitFor(() => expect(container.querySelector('.titlebar .title')?.textContent).toBe('New video'));
  });

  it('draws only the drag surface that says the computer is being checked until the start has answered', async () => {
    withShell();
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const store = createStore(api({ depsStatus: async () => (await held, status(true)) }), async () => true);
    const { container } = render(<App store={store} />);
    await waitFor(() =>
      expect(container.innerHTML).toBe(
        '<div class="app" data-gd-drag-region="true"><p class="start-checking muted" role="status">Checking your computer…</p></div>',
      ),
    );
    release();
    await waitFor(() => expect(container.querySelector('.sidebar')).not.toBeNull());
  });

  it('opens on the setup screen when something is missing, in the language loaded', async () => {
    withShell();
    await loadLanguage('es');
    const store = createStore(api({ depsStatus: async () => status(false) }), async () => true);
    const { container } = render(<App store={store} />);
    await waitFor(() => expect(container.querySelector('.setup')).not.toBeNull());
    expect(container.querySelector('.studio')).toBeNull();
    await waitFor(() => expect(container.querySelector('.titlebar .title')?.textContent).toBe('Nuevo video'));
  });

  it('shows a failure in the toast, translated when drawn, and clears it on a click', async () => {
    withShell();
    const store = createStore(api({ projectsList: async () => [] }), async () => true);
    const { container } = render(<App store={store} />);
    await waitFor(() => expect(container.querySelector('.studio')).not.toBeNull());
    expect(container.querySelector('.titlebar .title')?.textContent).toBe('Glimmerdeck');
    store.showToast(new Error('That project no longer exists.'));
    const toast = await screen.findByRole('alert');
    expect(toast.textContent).toBe('That project no longer exists.');
    await loadLanguage('es');
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Ese proyecto ya no existe.'));
    fireEvent.click(screen.getByRole('alert'));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  });

  it("follows the open project's live turn: its entry and busy dot, its growing text, then Send again", async () => {
    withShell();
    const store = createStore(api(), async () => true);
    const { container } = render(<App store={store} />);
    await waitFor(() => expect(container.querySelector('.titlebar .title')?.textContent).toBe('New video'));
    const liveText = () => container.querySelector('.message-live p')?.textContent;
    store.setLiveTurn('a1', { text: 'Hello', activity: [] });
    await waitFor(() => expect(liveText()).toBe('Hello'));
    expect(container.querySelector('.busy-dot')).not.toBeNull();
    expect(screen.getByRole('button', { name: 'Stop' })).toBeTruthy();
    store.setLiveTurn('a1', { text: 'Hello\n\nWorld', activity: ['Built your video'] });
    store.setLiveTurn('other', { text: 'Elsewhere', activity: [] });
    await waitFor(() => expect(liveText()).toBe('Hello\n\nWorld'));
    expect(container.querySelector('.message-live .activity li')?.textContent).toBe('Built your video');
    store.setLiveTurn('a1', undefined);
    await waitFor(() => expect(container.querySelector('.busy-dot')).toBeNull());
    expect(container.querySelector('.message-live')).toBeNull();
    expect(screen.getByRole('button', { name: 'Send' })).toBeTruthy();
  });

  it('at its start follows the render a page that went had started: its progress and Stop, then its end', async () => {
    withShell();
    let follow: ((e: JobEvent) => void) | undefined;
    const withIndex: LoadedProject = { ...project, files: { 'index.html': '<p>x</p>' } };
    const store = createStore(
      api({
        projectLoad: async () => withIndex,
        jobsAttach: (onEvent) => {
          follow = onEvent;
          onEvent({
            type: 'running',
            kind: 'render',
            projectId: 'a1',
            progress: { type: 'progress', stage: 'encode', label: 'Encoding video', percent: 80 },
          });
          return new Promise<null>(() => {});
        },
      }),
      async () => true,
    );
    const { container } = render(<App store={store} />);
    await waitFor(() => expect(container.querySelector('.render-label')?.textContent).toBe('Encoding video · 80%'));
    expect(container.querySelector('.render-bar .pill-quiet')?.textContent).toBe('Stop');
    expect(container.querySelector('.busy-dot')).not.toBeNull();
    act(() => {
      follow!({ type: 'event', kind: 'render', projectId: 'a1', event: { type: 'done', path: '/p/a1/renders/v.mp4' } });
      follow!({ type: 'ended', kind: 'render', projectId: 'a1', error: null });
    });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Save to publish' })).toBeTruthy());
    expect(container.querySelector('.busy-dot')).toBeNull();
  });
});

// A native side that records every call and answers from the projects it holds; `fail` makes a
// command refuse with the given message.
function recordingApi(projects: ProjectMeta[], opts: { ready?: boolean; fail?: Record<string, string> } = {}) {
  const calls: string[] = [];
  let list = [...projects];
  const step = <T,>(name: string, arg: string | undefined, answer: () => T) => {
    calls.push(arg === undefined ? name : `${name} ${arg}`);
    const refusal = opts.fail?.[name];
    return refusal === undefined ? Promise.resolve(answer()) : Promise.reject(refusal);
  };
  const api = {
    depsStatus: () => step('depsStatus', undefined, () => status(opts.ready ?? true)),
    projectsList: () => step('projectsList', undefined, () => list),
    settingsGet: () => step('settingsGet', undefined, () => settings),
    projectLoad: (id: string) =>
      step('projectLoad', id, () => ({ meta: list.find((p) => p.id === id)!, chat: [], files: {}, dir: `/p/${id}` }) as LoadedProject),
    projectCreate: () =>
      step('projectCreate', undefined, () => {
        const created = { ...meta, id: `n${list.length + 1}`, updatedAt: 9 };
        list = [created, ...list];
        return created;
      }),
    projectReveal: (id: string) => step('projectReveal', id, () => null),
    renderStart: (id: string) => step('renderStart', id, () => null),
    jobsAttach: async () => null,
  } as unknown as Api;
  return { api, calls };
}

const screens = {
  templatesList: async () => [],
  agentSend: async () => null,
  depsInstallEngine: async () => null,
} as never;

const projectB: ProjectMeta = { ...meta, id: 'b2', title: 'Second' };

describe('the native menu events', () => {
  // The gallery is opened from the sidebar; the setup screen by a status that is not ready.
  it.each([
    ['the template gallery', true, '.templates', 'Templates'],
    ['the setup screen', false, '.setup', 'New video'],
  ])('"menu-new-video" with %s open creates and loads a project and leaves the screen open', async (_name, ready, selector, title) => {
    const shell = withShell();
    const native = recordingApi([meta], { ready });
    const store = createStore(native.api, async () => true);
    const { container } = render(<App store={store} commands={screens} />);
    await waitFor(() => expect(store.get().openProject?.meta.id).toBe('a1'));
    // The frame is drawn on the next animation frame after the state changes: wait for the button.
    if (ready) fireEvent.click(await screen.findByRole('button', { name: 'Templates' }));
    await waitFor(() => expect(container.querySelector(selector)).not.toBeNull());
    native.calls.length = 0;
    act(() => shell.emit('menu-new-video'));
    await waitFor(() => expect(store.get().openProject?.meta.id).toBe('n2'));
    expect(native.calls).toEqual(['projectCreate', 'projectsList', 'projectLoad n2']);
    await waitFor(() => expect(container.querySelectorAll('.project-list li')).toHaveLength(2));
    expect(container.querySelector(selector)).not.toBeNull();
    expect(container.querySelector('.studio')).toBeNull();
    expect(container.querySelector('.titlebar .title')?.textContent).toBe(title);
  });

  it('"menu-new-video" whose create fails shows the message in the toast', async () => {
    const shell = withShell();
    const native = recordingApi([], { fail: { projectCreate: 'Could not create the project: No space left on device' } });
    const store = createStore(native.api, async () => true);
    render(<App store={store} commands={screens} />);
    await waitFor(() => expect(store.get().started).toBe(true));
    act(() => shell.emit('menu-new-video'));
    expect((await screen.findByRole('alert')).textContent).toBe('Could not create the project: No space left on device');
  });

  // The project open when the event arrives is the one acted on, not the one open when the
  // listeners were registered; with none open the events do nothing.
  it.each([
    ['menu-show-in-folder', 'projectReveal'],
    ['menu-render', 'renderStart'],
  ])('"%s" acts on the project open at the time, and does nothing without one', async (event, command) => {
    const shell = withShell();
    const native = recordingApi([meta, projectB]);
    const store = createStore(native.api, async () => true);
    render(<App store={store} commands={screens} />);
    await waitFor(() => expect(store.get().openProject?.meta.id).toBe('a1'));
    fireEvent.click(await screen.findByRole('button', { name: 'Second' }));
    await waitFor(() => expect(store.get().openProject?.meta.id).toBe('b2'));
    native.calls.length = 0;
    act(() => shell.emit(event));
    await waitFor(() => expect(native.calls).toEqual([`${command} b2`]));

    cleanup();
    const empty = withShell();
    const none = recordingApi([]);
    const emptyStore = createStore(none.api, async () => true);
    render(<App store={emptyStore} commands={screens} />);
    await waitFor(() => expect(emptyStore.get().started).toBe(true));
    none.calls.length = 0;
    act(() => empty.emit(event));
    await new Promise((r) => setTimeout(r, 0));
    expect(none.calls).toEqual([]);
    expect(emptyStore.get().renderStates.size).toBe(0);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a failed "menu-show-in-folder" shows the message in the toast', async () => {
    const shell = withShell();
    const native = recordingApi([meta], { fail: { projectReveal: 'Could not open the folder: No such file or directory' } });
    const store = createStore(native.api, async () => true);
    render(<App store={store} commands={screens} />);
    await waitFor(() => expect(store.get().openProject?.meta.id).toBe('a1'));
    act(() => shell.emit('menu-show-in-folder'));
    expect((await screen.findByRole('alert')).textContent).toBe('Could not open the folder: No such file or directory');
  });

  it('a refused "menu-render" ends in a failed render state of the open project, not in the toast', async () => {
    const shell = withShell();
    const native = recordingApi([meta], { fail: { renderStart: 'There is nothing to render yet. Describe a video first.' } });
    const store = createStore(native.api, async () => true);
    const { container } = render(<App store={store} commands={screens} />);
    await waitFor(() => expect(store.get().openProject?.meta.id).toBe('a1'));
    act(() => shell.emit('menu-render'));
    await waitFor(() =>
      expect(store.get().renderStates.get('a1')).toEqual({
        status: 'failed',
        message: 'There is nothing to render yet. Describe a video first.',
      }),
    );
    await waitFor(() =>
      expect(container.querySelector('.render-bar')?.textContent).toContain('There is nothing to render yet. Describe a video first.'),
    );
    expect(store.get().toast).toBeNull();
  });

  it('"menu-settings" opens the dialog at General; an open dialog keeps the section "account-changed" chose', async () => {
    const shell = withShell();
    const store = createStore(recordingApi([]).api, async () => true);
    const { container } = render(<App store={store} commands={screens} />);
    await waitFor(() => expect(store.get().started).toBe(true));
    const current = () => container.querySelector('.settings-nav .active')?.getAttribute('data-section');
    act(() => shell.emit('menu-settings'));
    await waitFor(() => expect(current()).toBe('general'));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(container.querySelector('.settings')).toBeNull());
    act(() =>
      shell.emit('account-changed', {
        error: 'That does not look like a Glimmerdeck key. It starts with gd_.',
        status: { connected: false, email: null, keyHint: null },
      }),
    );
    await waitFor(() => expect(current()).toBe('account'));
    expect(store.get().accountChange).toEqual({ version: 1, notice: 'That does not look like a Glimmerdeck key. It starts with gd_.' });
    act(() => shell.emit('menu-settings'));
    await new Promise((r) => setTimeout(r, 0));
    expect(current()).toBe('account');
  });
});

// A start after the web process ended (the shell's "?restarted=" in the address): with the
// project whose composition was running ("&preview="), that preview is held and the project that
// was open opens again when it is still listed; without one (the page's own work ended it),
// nothing is held and no project opens. Either says what happened; any other start opens the
// most recent project and says nothing.
describe.each([
  {
    name: 'after a crash',
    query: '?restarted=crashed&preview=b2',
    kept: 'b2',
    opens: 'b2',
    held: 'b2',
    toast: 'The page stopped unexpectedly and was reloaded.',
  },
  {
    name: 'after running out of memory',
    query: '?restarted=memory&preview=b2',
    kept: 'b2',
    opens: 'b2',
    held: 'b2',
    toast: 'The page ran out of memory and was reloaded.',
  },
  {
    name: 'after a crash, the kept project gone',
    query: '?restarted=crashed&preview=b2',
    kept: 'gone',
    opens: 'a1',
    held: 'b2',
    toast: 'The page stopped unexpectedly and was reloaded.',
  },
  {
    name: 'after the page stopped answering with no preview running',
    query: '?restarted=unresponsive',
    kept: 'b2',
    opens: null,
    held: null,
    toast: 'The page stopped answering and was reloaded.',
  },
  {
    name: 'after a crash naming no project id',
    query: '?restarted=crashed&preview=..%2Fb2',
    kept: 'b2',
    opens: null,
    held: null,
    toast: 'The page stopped unexpectedly and was reloaded.',
  },
  { name: 'at a launch', query: '', kept: 'b2', opens: 'a1', held: null, toast: null },
  { name: 'with another query', query: '?restarted=elsewhere&preview=b2', kept: 'b2', opens: 'a1', held: null, toast: null },
])('a start $name', ({ query, kept, opens, held, toast }) => {
  it('opens its project, holds the preview named, says what happened only after a restart, and keeps the open project', async () => {
    withShell();
    window.history.replaceState(null, '', `/index.html${query}`);
    window.localStorage.setItem('glimmerdeck-open-project', kept);
    window.localStorage.removeItem('glimmerdeck-held-previews');
    const second: ProjectMeta = { ...meta, id: 'b2', title: 'Second' };
    const loads: string[] = [];
    const store = createStore(
      api({
        projectsList: async () => [meta, second],
        projectLoad: async (id: string) => (loads.push(id), id === 'b2' ? { ...project, meta: second } : project),
      }),
      async () => true,
    );
    const { container } = render(<App store={store} />);
    if (toast === null) {
      await waitFor(() => expect(loads.at(-1)).toBe(opens));
      expect(screen.queryByRole('alert')).toBeNull();
    } else {
      expect((await screen.findByRole('alert')).textContent).toBe(toast);
      if (opens !== null) await waitFor(() => expect(loads.at(-1)).toBe(opens));
    }
    const titles: Record<string, string> = { a1: 'New video', b2: 'Second' };
    await waitFor(() =>
      expect(container.querySelector('.titlebar .title')?.textContent).toBe(opens === null ? 'Glimmerdeck' : titles[opens]),
    );
    // Nothing opened by itself at the start, before the restored project.
    expect(loads).toEqual(opens === null ? [] : [opens]);
    const holds = JSON.parse(window.localStorage.getItem('glimmerdeck-held-previews') ?? '{}');
    expect(Object.keys(holds)).toEqual(held === null ? [] : [held]);
    // The query is read once: a reload by hand says nothing again.
    expect(window.location.search).toBe('');
    expect(window.localStorage.getItem('glimmerdeck-open-project')).toBe(opens ?? kept);
    window.localStorage.removeItem('glimmerdeck-open-project');
    window.localStorage.removeItem('glimmerdeck-held-previews');
  });
});

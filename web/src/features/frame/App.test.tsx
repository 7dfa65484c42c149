// The application as drawn: the failed start shows its message with a Retry that starts again,
// the first layout already shows the setup screen when something is missing, and the title bar
// and the toast follow the state.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import type { DepsStatus, LoadedProject, ProjectMeta, Settings } from '../../bridge/records';
import { loadLanguage } from '../../i18n/translate';
import { App } from './App';
import { createStore, type Api } from './store';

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
    ...overrides,
  } as Api;
}

// The shell's event listening, so the application can register its listeners.
window.__GD__ = undefined;
function withShell() {
  window.__GD__ = {
    listen: async () => 1,
    unlisten: async () => {},
    previewUrl: (name: string) => 'gdpreview://localhost/' + name,
    previewMediaSrc: (path: string) => 'http://127.0.0.1:1/s/preview' + path,
  } as never;
}

describe('the application', () => {
  it('shows a failed start on the start surface, and Retry starts again', async () => {
    withShell();
    let failing = true;
    const store = createStore(api({
      settingsGet: async () => {
        if (failing) throw 'Could not read settings.json: Is a directory';
        return settings;
      },
    }), async () => true);
    const { container } = render(<App store={store} />);
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('Could not read settings.json: Is a directory');
    expect(container.querySelector('.app')?.getAttribute('data-gd-drag-region')).toBe('true');
    failing = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await waitFor(() => expect(container.querySelector('.workspace')).not.toBeNull());
    await waitFor(() => expect(container.querySelector('.titlebar .title')?.textContent).toBe('New video'));
  });

  it('draws only the drag surface until the start has answered', async () => {
    withShell();
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const store = createStore(api({ settingsGet: async () => (await held, settings) }), async () => true);
    const { container } = render(<App store={store} />);
    await Promise.resolve();
    expect(container.innerHTML).toBe('<div class="app" data-gd-drag-region="true"></div>');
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
});

// The sidebar as the application draws it: projects in the order received with the open one
// marked and a dot on every busy one (turns and running renders, not failed renders), the
// project actions, and delete asking first.
import { cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DepsStatus, LoadedProject, Settings } from '../../bridge/records';
import { App } from '../../app/App';
import { Sidebar, WINDOWED_FROM } from './Sidebar';
import { createStore, type Api } from '../../store/store';
import { projectMeta as meta } from '../../testing/scriptedApi';

// The machine running the tests may be busy: give redraws time.
configure({ asyncUtilTimeout: 10000 });

afterEach(() => {
  cleanup();
  delete window.__GD__;
});

const settings: Settings = { agent: 'claude', claudeModel: '', codexModel: '', renderQuality: 'looks' };
const status: DepsStatus = {
  node: 'v22.3.0',
  nodeOk: true,
  ffmpeg: '6.1',
  engine: '0.8.200',
  engineExpected: '0.8.200',
  chrome: true,
  claude: '2.1.0',
  codex: null,
  ready: true,
};

function setup(confirm: () => Promise<boolean>) {
  window.__GD__ = {
    listen: async () => 1,
    unlisten: async () => {},
    previewUrl: (name: string) => `gdpreview://localhost/${name}`,
    previewMediaSrc: (path: string) => `http://127.0.0.1:1/s/preview${path}`,
  } as never;
  let projects = [meta('p1', 'Countdown'), meta('p2', 'New video'), meta('p3', 'Ocean facts')];
  const calls: string[] = [];
  const api = {
    depsStatus: async () => status,
    projectsList: async () => projects,
    settingsGet: async () => settings,
    projectLoad: async (id: string) => {
      calls.push(`load ${id}`);
      return { meta: projects.find((p) => p.id === id)!, chat: [], files: {}, dir: `/p/${id}` } as LoadedProject;
    },
    agentCancel: async (id: string) => (calls.push(`agentCancel ${id}`), true),
    renderCancel: async (id: string) => (calls.push(`renderCancel ${id}`), true),
    projectDelete: async (id: string) => {
      calls.push(`delete ${id}`);
      projects = projects.filter((p) => p.id !== id);
      return null;
    },
  } as unknown as Api;
  const store = createStore(api, confirm);
  const view = render(
    <App store={store} commands={{ agentSend: async () => null, templatesList: async () => [], depsInstallEngine: async () => null }} />,
  );
  return { store, calls, ...view };
}

describe('the sidebar', () => {
  it('lists the projects with the open one marked and dots on the busy ones', async () => {
    const { store, container } = setup(async () => true);
    await waitFor(() => expect(container.querySelectorAll('.project-item')).toHaveLength(3));
    await waitFor(() => expect(container.querySelector('.project-item.active')?.getAttribute('data-project')).toBe('p1'));
    expect([...container.querySelectorAll('.project-name')].map((b) => [b.textContent, b.getAttribute('title')])).toEqual([
      ['Countdown', 'Countdown'],
      ['New video', 'New video'],
      ['Ocean facts', 'Ocean facts'],
    ]);
    store.setLiveTurn('p2', { text: '', activity: [] });
    store.setRenderState('p3', { status: 'rendering', label: 'Capturing frames', percent: 10 });
    store.setRenderState('p1', { status: 'failed', message: 'boom' });
    await waitFor(() => expect(container.querySelectorAll('.busy-dot')).toHaveLength(2));
    const dotted = [...container.querySelectorAll('.busy-dot')].map((d) => d.closest('.project-item')!.getAttribute('data-project'));
    expect(dotted).toEqual(['p2', 'p3']);
    expect(container.querySelector('.busy-dot')?.getAttribute('aria-label')).toBe('Working');
  });

  it('opens a project on a click, and Templates and Setup swap the screens', async () => {
    const { calls, container } = setup(async () => true);
    await waitFor(() => expect(calls).toContain('load p1'));
    fireEvent.click(await screen.findByRole('button', { name: 'Ocean facts' }));
    await waitFor(() => expect(container.querySelector('.titlebar .title')?.textContent).toBe('Ocean facts'));
    fireEvent.click(screen.getByRole('button', { name: 'Templates' }));
    await waitFor(() => expect(container.querySelector('.templates')).not.toBeNull());
    expect(container.querySelector('.titlebar .title')?.textContent).toBe('Templates');
    fireEvent.click(screen.getByRole('button', { name: 'Setup' }));
    await waitFor(() => expect(container.querySelector('.setup')).not.toBeNull());
    expect(container.querySelector('.templates')).toBeNull();
  });

  it('deletes only when the confirmation says yes', async () => {
    const answers = [false, true];
    const confirm = vi.fn(async () => answers.shift()!);
    const { calls, container } = setup(confirm);
    await waitFor(() => expect(container.querySelectorAll('.project-item')).toHaveLength(3));
    fireEvent.click(screen.getByRole('button', { name: 'Delete Ocean facts' }));
    await waitFor(() => expect(confirm).toHaveBeenCalledTimes(1));
    expect(confirm).toHaveBeenCalledWith('Delete video', 'Delete "Ocean facts"? Its files and exports are removed too.');
    expect(calls.filter((c) => c.startsWith('delete'))).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Delete Ocean facts' }));
    await waitFor(() => expect(container.querySelectorAll('.project-item')).toHaveLength(2));
    expect(calls.filter((c) => !c.startsWith('load'))).toEqual(['agentCancel p3', 'renderCancel p3', 'delete p3']);
  });
});

describe('the focus after a confirmed delete', () => {
  // The focus was on the delete button of the project removed; it goes to the project that took
  // its place, to the one before it when it was the last, and to New video when none is left.
  it.each([
    ['New video', 'Ocean facts'],
    ['Ocean facts', 'New video'],
  ])('deleting %s leaves the focus on %s', async (deleted, focused) => {
    const { container } = setup(async () => true);
    await waitFor(() => expect(container.querySelectorAll('.project-item')).toHaveLength(3));
    const button = screen.getByRole('button', { name: `Delete ${deleted}` });
    button.focus();
    fireEvent.click(button);
    await waitFor(() => expect(container.querySelectorAll('.project-item')).toHaveLength(2));
    await waitFor(() => expect(document.activeElement?.textContent).toBe(focused));
    expect(document.activeElement?.className).toBe('project-name');
  });

  it('deleting the last project leaves the focus on New video', async () => {
    const { container } = setup(async () => true);
    await waitFor(() => expect(container.querySelectorAll('.project-item')).toHaveLength(3));
    for (const name of ['Countdown', 'New video', 'Ocean facts']) {
      const button = screen.getByRole('button', { name: `Delete ${name}` });
      button.focus();
      fireEvent.click(button);
      await waitFor(() => expect(screen.queryByRole('button', { name: `Delete ${name}` })).toBeNull());
    }
    await waitFor(() => expect(document.activeElement?.classList.contains('new-video')).toBe(true));
  });

  it('a No keeps the focus on the delete button, and a focus the user moved stays where it is', async () => {
    const answers = [false, true];
    const { container } = setup(async () => answers.shift()!);
    await waitFor(() => expect(container.querySelectorAll('.project-item')).toHaveLength(3));
    const button = screen.getByRole('button', { name: 'Delete Countdown' });
    button.focus();
    fireEvent.click(button);
    await waitFor(() => expect(answers).toHaveLength(1));
    expect(document.activeElement).toBe(button);
    fireEvent.click(screen.getByRole('button', { name: 'Delete New video' }));
    const templates = screen.getByRole('button', { name: 'Templates' });
    templates.focus();
    await waitFor(() => expect(container.querySelectorAll('.project-item')).toHaveLength(2));
    expect(document.activeElement).toBe(templates);
  });
});

describe('a list of thousands of projects', () => {
  // The list's scrolling box shows 500 pixels, 100 down the window; the document has no layout
  // here, so the places are given as the browser would measure them.
  const VIEW = 500;
  function sidebar(count: number) {
    const realStyle = window.getComputedStyle;
    vi.spyOn(window, 'getComputedStyle').mockImplementation((e: Element) =>
      e.classList.contains('project-list') ? ({ overflowY: 'auto' } as CSSStyleDeclaration) : realStyle(e),
    );
    const scroller = () => document.querySelector('.project-list') as HTMLElement;
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      if (this.classList.contains('project-list')) return new DOMRect(0, 100, 240, VIEW);
      if (this.classList.contains('project-rows')) return new DOMRect(0, 100 - scroller().scrollTop, 240, count * 37);
      return new DOMRect(0, 0, 0, 0);
    });
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('project-list') ? VIEW : 0;
    });
    const projects = Array.from({ length: count }, (_, i) => meta(`p${i}`, `Video ${i}`));
    const onSelect = vi.fn();
    render(
      <Sidebar
        projects={projects}
        openId="p0"
        busy={new Set([`p${count - 10}`])}
        onSelect={onSelect}
        onNewVideo={() => {}}
        onTemplates={() => {}}
        onDelete={() => {}}
        onSetup={() => {}}
        onSettings={() => {}}
      />,
    );
    const ids = () => [...document.querySelectorAll<HTMLElement>('.project-item')].map((row) => row.dataset.project);
    return { scroller, ids, onSelect };
  }

  afterEach(() => vi.restoreAllMocks());

  it('draws only the rows near the view, and those of any place scrolled to', () => {
    const { scroller, ids, onSelect } = sidebar(20_000);
    expect(ids().length).toBeLessThan(40);
    expect(ids()[0]).toBe('p0');
    expect(document.querySelector('.project-item.active')?.getAttribute('data-project')).toBe('p0');
    // The list keeps its whole height, so the scroll bar reaches its last rows.
    expect((document.querySelector('.project-rows') as HTMLElement).style.height).toBe(`${20_000 * 37}px`);
    scroller().scrollTop = 19_990 * 37 - 200;
    fireEvent.scroll(scroller());
    expect(ids()).toContain('p19990');
    expect(ids()).not.toContain('p0');
    expect(ids().length).toBeLessThan(40);
    const busy = document.querySelector('.project-item[data-project="p19990"] .busy-dot');
    expect(busy).not.toBeNull();
    fireEvent.click(document.querySelector('.project-item[data-project="p19995"] .project-name')!);
    expect(onSelect).toHaveBeenCalledWith('p19995');
  });

  it('draws a shorter list whole, as before', () => {
    const { ids } = sidebar(WINDOWED_FROM - 1);
    expect(ids().length).toBe(WINDOWED_FROM - 1);
    expect(document.querySelector('.project-rows')).toBeNull();
  });
});

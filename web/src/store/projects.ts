// The project procedures: loading, creating, starting from a template, deleting and revealing a
// project, and keeping the open project's files, chat and the list current. Only the newest load
// may set the open project: an older answer arriving later is dropped.
import type { LoadedProject, ProjectFiles } from '../bridge/records';
import { translate, translateBackendText } from '../i18n/translate';
import { openId } from './state';
import type { Holder } from './holder';
import type { Api, Confirm, Store } from './types';

export type ProjectProcedures = Pick<
  Store,
  | 'load'
  | 'create'
  | 'fromTemplate'
  | 'remove'
  | 'revealOpenProject'
  | 'selectProject'
  | 'newVideoFromSidebar'
  | 'refreshFiles'
  | 'reloadIfOpen'
  | 'appendToOpenChat'
  | 'loadOlderChat'
  | 'reloadProjects'
>;

interface ProjectLoads {
  load(id: string): Promise<void>;
  reloadIfOpen(projectId: string): Promise<void>;
  // Makes every load still on its way stale, so that none of them opens its project.
  dropPending(): void;
}

// The project loaded again while it was open: the older entries of its chat that the page had
// read beyond the newest piece stay in front of it (the history only grows at its end), so a
// reload after a turn does not take away what the user scrolled back to.
export function keepOlderChat(before: LoadedProject | null, after: LoadedProject): LoadedProject {
  if (!before || before.meta.id !== after.meta.id) return after;
  const had = before.chatStart ?? 0;
  const has = after.chatStart ?? 0;
  if (has <= had) return after;
  const older = before.chat.slice(0, has - had);
  if (older.length !== has - had || older.some((entry) => entry.id.startsWith('pending-'))) return after;
  return { ...after, chat: [...older, ...after.chat], chatStart: had };
}

// Loads of the open project. Each load takes the next number, and its answer only opens the
// project when no later load has started meanwhile.
function createProjectLoads({ get, set, showToast }: Holder, api: Api): ProjectLoads {
  let loadSequence = 0;

  async function load(id: string) {
    const mine = ++loadSequence;
    try {
      const project = await api.projectLoad(id);
      if (mine === loadSequence) set({ openProject: keepOlderChat(get().openProject, project) });
    } catch (e) {
      showToast(e);
    }
  }

  async function reloadIfOpen(projectId: string) {
    if (openId(get()) !== projectId) return;
    const mine = ++loadSequence;
    try {
      const project = await api.projectLoad(projectId);
      if (mine === loadSequence && openId(get()) === projectId) set({ openProject: keepOlderChat(get().openProject, project) });
    } catch (e) {
      showToast(e);
    }
  }

  return { load, reloadIfOpen, dropPending: () => void loadSequence++ };
}

// Makes a project with `make`, reads the list again and opens the new project; the id, or null
// (with the toast) when making it or reading the list failed.
async function makeAndOpen({ set, showToast }: Holder, api: Api, loads: ProjectLoads, make: () => Promise<{ id: string }>) {
  let id: string;
  try {
    id = (await make()).id;
    set({ projects: await api.projectsList() });
  } catch (e) {
    showToast(e);
    return null;
  }
  await loads.load(id);
  return id;
}

// Deletes a project once the user agrees: its agent turn and render are cancelled first, the
// list is read again, and when it was the open project the most recent remaining one opens.
function createRemove({ get, set, showToast }: Holder, api: Api, confirm: Confirm, loads: ProjectLoads) {
  return async function remove(project: { id: string; title: string }) {
    const body = translate('deleteVideoBody', { title: translateBackendText(project.title) });
    if (!(await confirm(translate('deleteVideoTitle'), body))) return;
    await api.agentCancel(project.id);
    await api.renderCancel(project.id);
    try {
      await api.projectDelete(project.id);
    } catch (e) {
      showToast(e);
    }
    const projects = await api.projectsList();
    set({ projects });
    if (openId(get()) === project.id) {
      loads.dropPending();
      set({ openProject: null });
      if (projects.length > 0) await loads.load(projects[0].id);
    }
  };
}

// Changes the open project in memory, only while `projectId` is still the open one.
function changeOpen({ set }: Holder, projectId: string, change: (open: LoadedProject) => LoadedProject) {
  set((s) => {
    const open = s.openProject;
    if (!open || open.meta.id !== projectId) return {};
    return { openProject: change(open) };
  });
}

// Older entries of the open project's chat, one piece at a time. A piece that could not be read
// (or came back empty) is not asked for again until the project has changed, so that a chat.json
// damaged since the project opened does not become a stream of calls and toasts.
function createOlderChat(holder: Holder, api: Api): Store['loadOlderChat'] {
  const { get, showToast } = holder;
  let asked: string | null = null;
  let failed: string | null = null;
  return async function loadOlderChat(projectId) {
    const open = get().openProject;
    if (!open || open.meta.id !== projectId) return;
    const before = open.chatStart ?? 0;
    const key = `${projectId} ${before} ${open.meta.updatedAt}`;
    if (before <= 0 || asked === key || failed === key) return;
    asked = key;
    try {
      const piece = await api.projectChat(projectId, before);
      if (piece.start >= before || piece.chat.length === 0) failed = key;
      else
        changeOpen(holder, projectId, (now) =>
          (now.chatStart ?? 0) !== before ? now : { ...now, chat: [...piece.chat, ...now.chat], chatStart: piece.start },
        );
    } catch (e) {
      failed = key;
      showToast(e);
    } finally {
      if (asked === key) asked = null;
    }
  };
}

// The open project's files read again, its chat added to, and its folder shown.
function createOpenProjectUpdates(
  holder: Holder,
  api: Api,
): Pick<Store, 'refreshFiles' | 'appendToOpenChat' | 'revealOpenProject' | 'loadOlderChat'> {
  const { get, showToast } = holder;
  return {
    loadOlderChat: createOlderChat(holder, api),
    async refreshFiles(projectId) {
      let files: ProjectFiles;
      try {
        files = await api.projectFiles(projectId);
      } catch (e) {
        showToast(e);
        return;
      }
      changeOpen(holder, projectId, (open) => ({ ...open, files }));
    },
    appendToOpenChat(projectId, entry) {
      changeOpen(holder, projectId, (open) => ({ ...open, chat: [...open.chat, entry] }));
    },
    async revealOpenProject() {
      const id = openId(get());
      if (id === null) return;
      try {
        await api.projectReveal(id);
      } catch (e) {
        showToast(e);
      }
    },
  };
}

export function createProjectProcedures(holder: Holder, api: Api, confirm: Confirm): ProjectProcedures {
  const { set } = holder;
  const loads = createProjectLoads(holder, api);
  const create = () => makeAndOpen(holder, api, loads, () => api.projectCreate());
  return {
    load: loads.load,
    reloadIfOpen: loads.reloadIfOpen,
    create,
    async fromTemplate(templateId) {
      if ((await makeAndOpen(holder, api, loads, () => api.projectFromTemplate(templateId))) !== null) set({ templatesOpen: false });
    },
    remove: createRemove(holder, api, confirm, loads),
    async selectProject(id) {
      set({ templatesOpen: false });
      await loads.load(id);
    },
    async newVideoFromSidebar() {
      set({ templatesOpen: false });
      return create();
    },
    ...createOpenProjectUpdates(holder, api),
    async reloadProjects() {
      set({ projects: await api.projectsList() });
    },
  };
}

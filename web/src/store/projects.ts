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
  | 'reloadProjects'
>;

export function createProjectProcedures({ get, set, showToast }: Holder, api: Api, confirm: Confirm): ProjectProcedures {
  let loadSequence = 0;

  async function load(id: string) {
    const mine = ++loadSequence;
    try {
      const project = await api.projectLoad(id);
      if (mine === loadSequence) set({ openProject: project });
    } catch (e) {
      showToast(e);
    }
  }

  async function create(): Promise<string | null> {
    let id: string;
    try {
      id = (await api.projectCreate()).id;
      set({ projects: await api.projectsList() });
    } catch (e) {
      showToast(e);
      return null;
    }
    await load(id);
    return id;
  }

  async function fromTemplate(templateId: string) {
    let id: string;
    try {
      id = (await api.projectFromTemplate(templateId)).id;
      set({ projects: await api.projectsList() });
    } catch (e) {
      showToast(e);
      return;
    }
    await load(id);
    set({ templatesOpen: false });
  }

  async function remove(project: { id: string; title: string }) {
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
      loadSequence++;
      set({ openProject: null });
      if (projects.length > 0) await load(projects[0].id);
    }
  }

  async function reloadIfOpen(projectId: string) {
    if (openId(get()) !== projectId) return;
    const mine = ++loadSequence;
    try {
      const project = await api.projectLoad(projectId);
      if (mine === loadSequence && openId(get()) === projectId) set({ openProject: project });
    } catch (e) {
      showToast(e);
    }
  }

  async function refreshFiles(projectId: string) {
    let files: ProjectFiles;
    try {
      files = await api.projectFiles(projectId);
    } catch (e) {
      showToast(e);
      return;
    }
    set((s) => {
      const open = s.openProject;
      if (!open || open.meta.id !== projectId) return {};
      const refreshed: LoadedProject = { ...open, files };
      return { openProject: refreshed };
    });
  }

  return {
    load,
    create,
    fromTemplate,
    remove,
    async revealOpenProject() {
      const id = openId(get());
      if (id === null) return;
      try {
        await api.projectReveal(id);
      } catch (e) {
        showToast(e);
      }
    },
    async selectProject(id) {
      set({ templatesOpen: false });
      await load(id);
    },
    async newVideoFromSidebar() {
      set({ templatesOpen: false });
      return create();
    },
    refreshFiles,
    reloadIfOpen,
    appendToOpenChat(projectId, entry) {
      set((s) => {
        const open = s.openProject;
        if (!open || open.meta.id !== projectId) return {};
        return { openProject: { ...open, chat: [...open.chat, entry] } };
      });
    },
    async reloadProjects() {
      set({ projects: await api.projectsList() });
    },
  };
}

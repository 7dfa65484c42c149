// Following the agent turns and renders that were under way when the page started (the page was
// loaded again while they ran): each shows in its project's live turn or render state as the
// send and render procedures would show it, with its Stop; its later events follow, and its end
// (also an end that came while no page was there) reloads the list and the project when open.
import type { JobEvent } from '../bridge/records';
import { errorMessage } from '../bridge/shim';
import type { Holder } from './holder';
import { renderStateAfter } from './render';
import { joinText, openId, withKey } from './state';
import type { Api, Store } from './types';

type Procedures = Pick<Store, 'reloadIfOpen' | 'reloadProjects' | 'refreshFiles'>;

export function createJobFollowing(holder: Holder, api: Api, projects: Procedures): Pick<Store, 'attachJobs'> {
  const { get, set, showToast } = holder;

  function handle(message: JobEvent) {
    const project = message.projectId;
    if (message.kind === 'agent') {
      if (message.type === 'running') {
        const turn = { text: message.text, activity: message.activity, ...(message.saving ? { saving: true } : {}) };
        set((s) => ({ liveTurns: withKey(s.liveTurns, project, turn) }));
      } else if (message.type === 'event') {
        const event = message.event;
        if (event.type === 'text' || event.type === 'activity') {
          set((s) => {
            const live = s.liveTurns.get(project);
            if (!live) return {};
            const turn =
              event.type === 'text'
                ? { ...live, text: joinText(live.text, event.text) }
                : { ...live, activity: [...live.activity, event.label] };
            return { liveTurns: withKey(s.liveTurns, project, turn) };
          });
        } else if (event.type === 'filesChanged' && openId(get()) === project) {
          void projects.refreshFiles(project);
        } else if (event.type === 'saving') {
          set((s) => {
            const live = s.liveTurns.get(project);
            return live ? { liveTurns: withKey(s.liveTurns, project, { ...live, saving: true }) } : {};
          });
        }
      } else {
        // A turn this page sent since (Stop let it go on while this one's reply waited) keeps its
        // live turn.
        set((s) => (s.liveTurns.get(project)?.owner === undefined ? { liveTurns: withKey(s.liveTurns, project, undefined) } : {}));
        if (message.error !== null) showToast(message.error);
        void projects.reloadProjects().then(() => projects.reloadIfOpen(project), showToast);
      }
      return;
    }
    if (message.type === 'running') {
      const progress = message.progress;
      const state = message.saving
        ? { status: 'saving' as const }
        : progress
          ? { status: 'rendering' as const, label: progress.label, percent: progress.percent }
          : { status: 'rendering' as const, label: 'Getting ready', percent: 0 };
      set((s) => ({ renderStates: withKey(s.renderStates, project, state) }));
    } else if (message.type === 'event') {
      const next = renderStateAfter(message.event);
      if (next) set((s) => ({ renderStates: withKey(s.renderStates, project, next) }));
    } else {
      if (message.error !== null) {
        const failed = { status: 'failed' as const, message: message.error };
        set((s) => ({ renderStates: withKey(s.renderStates, project, failed) }));
      }
      void projects.reloadIfOpen(project);
    }
  }

  return {
    async attachJobs() {
      try {
        await api.jobsAttach(handle);
      } catch (e) {
        // Without it the page still works; only the jobs of a page that went stay out of sight.
        console.warn(`jobs_attach: ${errorMessage(e)}`);
      }
    },
  };
}

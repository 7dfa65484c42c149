// The start: the tool status, the project list and the settings are asked at once; the setup
// The start: the tool status, the project list and the settings are asked at once; the setup
// screen opens when a tool is missing or did not answer in time, and the first project opens
// when there is one (unless the caller opens one itself: a start after the web process ended).
// When any of the three fails, the start surface shows the first failure and the start can run
// again.
import { errorMessage } from '../bridge/shim';
import type { Holder } from './holder';
import type { Api } from './types';

export function createStart(
  { get, set }: Holder,
  api: Api,
  load: (id: string) => Promise<void>,
): (options?: { openFirst?: boolean }) => Promise<void> {
  return async function start({ openFirst = true } = {}) {
    const state = get();
    if (state.started || state.starting) return;
    set({ starting: true, toast: null });
    let firstFailure: string | null = null;
    const fail = (e: unknown) => {
      firstFailure ??= errorMessage(e);
      return undefined;
    };
    // The three calls go out at once; the tool status and the list are taken as each arrives.
    const [, projects, settings] = await Promise.all([
      api.depsStatus().then((toolStatus) => set({ toolStatus }), fail),
      api.projectsList().then((projects) => (set({ projects }), projects), fail),
      api.settingsGet().catch(fail),
    ]);
    if (firstFailure !== null || !projects || !settings) {
      set({ starting: false, toast: firstFailure });
      return;
    }
    set((s) => ({
      starting: false,
      settings,
      started: true,
      setupOpen: s.toolStatus ? !s.toolStatus.ready || (s.toolStatus.unanswered?.length ?? 0) > 0 : s.setupOpen,
    }));
    if (openFirst && projects.length > 0) await load(projects[0].id);
  };
}

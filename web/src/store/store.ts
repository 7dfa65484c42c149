// The application's store: the state holder and the procedures of the frame (the start, the
// project procedures, the render procedure, the screens and dialogs with saving settings and
// the account events, the agent turns, and the turns and renders a page that went had started). Every procedure reads the state as it is when its
// answer arrives, so a late answer for a project that is no longer open only touches that
// project's entries.
import { createHolder } from './holder';
import { createJobFollowing } from './jobs';
import { createProjectProcedures } from './projects';
import { createRenderProcedures } from './render';
import { createScreenProcedures } from './screens';
import { createStart } from './start';
import { createTurnProcedures } from './turns';
import type { Api, Confirm, Store } from './types';

export type { Api, Confirm, Store } from './types';

export function createStore(api: Api, confirm: Confirm): Store {
  const holder = createHolder();
  const projects = createProjectProcedures(holder, api, confirm);
  return {
    get: holder.get,
    subscribe: holder.subscribe,
    showToast: holder.showToast,
    start: createStart(holder, api, projects.load),
    ...projects,
    ...createRenderProcedures(holder, api, projects.reloadIfOpen),
    ...createScreenProcedures(holder, api),
    ...createTurnProcedures(holder, api, projects.appendToOpenChat),
    ...createJobFollowing(holder, api, projects),
  };
}

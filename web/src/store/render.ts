// The render procedure: renders the open project, follows its progress in that project's render
// state, and reloads the project afterwards when it is still open; and stopping a render.
import { errorMessage } from '../bridge/shim';
import { translate } from '../i18n/translate';
import type { RenderEvent } from '../bridge/records';
import { openId, withKey, type RenderState } from './state';
import type { Holder } from './holder';
import type { Api, Store } from './types';

// A project's render state after one of its render's events (null: the event leaves it as it is).
export function renderStateAfter(event: RenderEvent): RenderState | null {
  if (event.type === 'progress') return { status: 'rendering', label: event.label, percent: event.percent };
  if (event.type === 'saving') return { status: 'saving' };
  if (event.type === 'done' && event.scriptError) return { status: 'idle', scriptError: event.scriptError };
  if (event.type === 'done' || event.type === 'cancelled') return { status: 'idle' };
  if (event.type === 'failed') return { status: 'failed', message: event.message };
  return null;
}

export function createRenderProcedures(
  { get, set, showToast }: Holder,
  api: Api,
  reloadIfOpen: (projectId: string) => Promise<void>,
): Pick<Store, 'render' | 'setRenderState' | 'stopRender'> {
  const setRenderState = (projectId: string, value: RenderState | undefined) =>
    set((s) => ({ renderStates: withKey(s.renderStates, projectId, value) }));
  // The render procedure that owns each project's render state: Stop may let the page go on
  // while a finished video waits to be recorded, and a later render then owns the state.
  const owners = new Map<string, number>();
  let lastOwner = 0;

  async function render() {
    const target = openId(get());
    if (target === null) return;
    const owner = ++lastOwner;
    owners.set(target, owner);
    const own = () => owners.get(target) === owner;
    setRenderState(target, { status: 'rendering', label: 'Getting ready', percent: 0 });
    const onEvent = (event: RenderEvent) => {
      const next = renderStateAfter(event);
      if (next && own()) setRenderState(target, next);
    };
    try {
      await api.renderStart(target, onEvent);
    } catch (e) {
      if (own()) setRenderState(target, { status: 'failed', message: errorMessage(e) });
      else showToast(e);
      return;
    } finally {
      if (own()) owners.delete(target);
    }
    await reloadIfOpen(target);
  }

  async function stopRender(projectId: string) {
    // The video is finished already: Stop ends the wait on this page, and the render's own end
    // reloads the project once the video is recorded.
    if (get().renderStates.get(projectId)?.status === 'saving') {
      owners.delete(projectId);
      setRenderState(projectId, { status: 'idle' });
      showToast(translate('renderKept'));
    }
    try {
      await api.renderCancel(projectId);
    } catch {
      // The render's own end shows what happened.
    }
  }

  return { render, setRenderState, stopRender };
}

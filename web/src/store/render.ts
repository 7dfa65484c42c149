// The render procedure: renders the open project, follows its progress in that project's render
// state, and reloads the project afterwards when it is still open.
import { errorMessage } from '../bridge/shim';
import type { RenderEvent } from '../bridge/records';
import { openId, withKey, type RenderState } from './state';
import type { Holder } from './holder';
import type { Api, Store } from './types';

// A project's render state after one of its render's events (null: the event leaves it as it is).
export function renderStateAfter(event: RenderEvent): RenderState | null {
  if (event.type === 'progress') return { status: 'rendering', label: event.label, percent: event.percent };
  if (event.type === 'done' && event.scriptError) return { status: 'idle', scriptError: event.scriptError };
  if (event.type === 'done' || event.type === 'cancelled') return { status: 'idle' };
  if (event.type === 'failed') return { status: 'failed', message: event.message };
  return null;
}

export function createRenderProcedures(
  { get, set }: Holder,
  api: Api,
  reloadIfOpen: (projectId: string) => Promise<void>,
): Pick<Store, 'render' | 'setRenderState'> {
  const setRenderState = (projectId: string, value: RenderState | undefined) =>
    set((s) => ({ renderStates: withKey(s.renderStates, projectId, value) }));

  async function render() {
    const target = openId(get());
    if (target === null) return;
    setRenderState(target, { status: 'rendering', label: 'Getting ready', percent: 0 });
    const onEvent = (event: RenderEvent) => {
      const next = renderStateAfter(event);
      if (next) setRenderState(target, next);
    };
    try {
      await api.renderStart(target, onEvent);
    } catch (e) {
      setRenderState(target, { status: 'failed', message: errorMessage(e) });
      return;
    }
    await reloadIfOpen(target);
  }

  return { render, setRenderState };
}

// The render procedure: renders the open project, follows its progress in that project's render
// state, and reloads the project afterwards when it is still open.
import { errorMessage } from '../bridge/shim';
import type { RenderEvent } from '../bridge/records';
import { openId, withKey, type RenderState } from './state';
import type { Holder } from './holder';
import type { Api, Store } from './types';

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
      if (event.type === 'progress') setRenderState(target, { status: 'rendering', label: event.label, percent: event.percent });
      else if (event.type === 'done' && event.scriptError) setRenderState(target, { status: 'idle', scriptError: event.scriptError });
      else if (event.type === 'done' || event.type === 'cancelled') setRenderState(target, { status: 'idle' });
      else if (event.type === 'failed') setRenderState(target, { status: 'failed', message: event.message });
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

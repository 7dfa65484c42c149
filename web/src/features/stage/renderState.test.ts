// The render state of one project through a render's life.
import { describe, expect, it } from 'vitest';
import { IDLE, renderReducer, updateRenderStates, type RenderAction, type RenderState } from './renderState';

describe('renderReducer', () => {
  const rendering: RenderState = { status: 'rendering', label: 'Drawing frames', percent: 40 };
  const failed: RenderState = { status: 'failed', message: 'm' };
  it.each<[string, RenderState, RenderAction, RenderState]>([
    ['start from idle', IDLE, { type: 'start' }, { status: 'rendering', label: 'Getting ready', percent: 0 }],
    ['start clears a failure', failed, { type: 'start' }, { status: 'rendering', label: 'Getting ready', percent: 0 }],
    ['progress', rendering, { type: 'event', event: { type: 'progress', stage: 'encode', label: 'Encoding video', percent: 91.5 } },
      { status: 'rendering', label: 'Encoding video', percent: 91.5 }],
    ['done', rendering, { type: 'event', event: { type: 'done', path: '/p/renders/a.mp4' } }, IDLE],
    ['cancelled', rendering, { type: 'event', event: { type: 'cancelled' } }, IDLE],
    ['failed', rendering, { type: 'event', event: { type: 'failed', message: 'Error: x' } }, { status: 'failed', message: 'Error: x' }],
    ['refused', IDLE, { type: 'refused', message: 'There is nothing to render yet. Describe a video first.' },
      { status: 'failed', message: 'There is nothing to render yet. Describe a video first.' }],
    ['an unknown event changes nothing', rendering, { type: 'event', event: { type: 'other' } as never }, rendering],
  ])('%s', (_name, state, action, next) => expect(renderReducer(state, action)).toEqual(next));

  it('updates only the named project; a project without an entry is idle', () => {
    const states = { a: failed };
    const next = updateRenderStates(states, 'b', { type: 'event', event: { type: 'progress', label: 'Finishing', percent: 99 } });
    expect(next).toEqual({ a: failed, b: { status: 'rendering', label: 'Finishing', percent: 99 } });
    expect(states).toEqual({ a: failed });
  });
});

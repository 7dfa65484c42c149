// Render state per project: idle, rendering with the engine's label and percent, or failed
// with the message the user reads. A project without an entry is idle.

export type RenderState =
  | { status: 'idle' }
  | { status: 'rendering'; label: string; percent: number }
  | { status: 'failed'; message: string };

// The events of `render_start`'s channel that the page reads.
export type RenderEvent =
  | { type: 'progress'; stage?: string; label: string; percent: number }
  | { type: 'done'; path?: string }
  | { type: 'failed'; message: string }
  | { type: 'cancelled' };

export type RenderAction =
  | { type: 'start' }
  | { type: 'event'; event: RenderEvent }
  | { type: 'refused'; message: string };

export const IDLE: RenderState = { status: 'idle' };

export function renderReducer(state: RenderState, action: RenderAction): RenderState {
  switch (action.type) {
    case 'start':
      return { status: 'rendering', label: 'Getting ready', percent: 0 };
    case 'refused':
      return { status: 'failed', message: action.message };
    case 'event': {
      const e = action.event;
      switch (e.type) {
        case 'progress':
          return { status: 'rendering', label: e.label, percent: e.percent };
        case 'done':
        case 'cancelled':
          return IDLE;
        case 'failed':
          return { status: 'failed', message: e.message };
        default:
          return state;
      }
    }
  }
}

// The per-project map, updated for one project.
export function updateRenderStates(
  states: Record<string, RenderState>,
  projectId: string,
  action: RenderAction,
): Record<string, RenderState> {
  const current = states[projectId] ?? IDLE;
  return { ...states, [projectId]: renderReducer(current, action) };
}

// The agent turns as the store keeps them: each project's live turn, and stopping one.
import { withKey } from './state';
import type { Holder } from './holder';
import type { Api, Store } from './types';

export function createTurnProcedures({ set }: Holder, api: Api): Pick<Store, 'setLiveTurn' | 'stopAgent'> {
  return {
    setLiveTurn: (projectId, turn) => set((s) => ({ liveTurns: withKey(s.liveTurns, projectId, turn) })),
    async stopAgent(projectId) {
      try {
        await api.agentCancel(projectId);
      } catch {
        // The turn's own end shows what happened.
      }
    },
  };
}

// The agent turns as the store keeps them: each project's live turn, and stopping one.
import type { ChatEntry } from '../bridge/records';
import { translate } from '../i18n/translate';
import { withKey } from './state';
import type { Holder } from './holder';
import type { Api, Store } from './types';

export function createTurnProcedures(
  { get, set }: Holder,
  api: Api,
  appendToOpenChat: Store['appendToOpenChat'],
): Pick<Store, 'setLiveTurn' | 'stopAgent'> {
  return {
    setLiveTurn: (projectId, turn) => set((s) => ({ liveTurns: withKey(s.liveTurns, projectId, turn) })),
    async stopAgent(projectId) {
      // The agent has ended already: Stop ends the wait on this page. The reply shows where it
      // stood, with a word that it is saved later; the turn's own end reloads the chat.
      const live = get().liveTurns.get(projectId);
      if (live?.saving) {
        set((s) => ({ liveTurns: withKey(s.liveTurns, projectId, undefined) }));
        const at = Date.now();
        const entry = (kind: ChatEntry['kind'], text: string, activity: readonly string[]): ChatEntry => ({
          id: `kept-${kind}-${at}`,
          kind,
          text,
          activity: [...activity],
          at,
        });
        if (live.text !== '' || live.activity.length > 0) appendToOpenChat(projectId, entry('assistant', live.text, live.activity));
        appendToOpenChat(projectId, entry('notice', translate('chatReplyKept'), []));
      }
      try {
        await api.agentCancel(projectId);
      } catch {
        // The turn's own end shows what happened.
      }
    },
  };
}

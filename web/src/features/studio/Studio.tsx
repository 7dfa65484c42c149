// The studio: the chat column on the left, the stage with the preview and the render bar on the
// right. The chat is drawn afresh whenever the open project changes; the stage stays. The chat
// follows the open project's live turn itself, so that a running turn redraws the chat alone.
import type { ComponentProps } from 'preact';
import { useLiveTurn } from '../../store/hooks';
import type { AppState } from '../../store/state';
import type { Store } from '../../store/store';
import { Stage } from '../stage/Stage';
import { Chat } from './Chat';

export type StudioChatProps = Omit<ComponentProps<typeof Chat>, 'live' | 'projectId'>;

function OpenChat(props: { store: Store; projectId: string | null; chat: StudioChatProps }) {
  const live = useLiveTurn(props.store, props.projectId);
  return <Chat {...props.chat} projectId={props.projectId} live={live} />;
}

export function Studio(props: { openId: string | null; store: Store; state: AppState; chat: StudioChatProps }) {
  return (
    <div class="studio">
      <OpenChat key={props.openId ?? 'none'} store={props.store} projectId={props.openId} chat={props.chat} />
      <Stage store={props.store} state={props.state} />
    </div>
  );
}

// The studio: the chat column on the left, the stage with the preview and the render bar on the
// right. The chat is drawn afresh whenever the open project changes; the stage stays.
import type { ComponentProps } from 'preact';
import type { AppState } from '../../app/state';
import type { Store } from '../../app/store/store';
import { Stage } from '../stage/Stage';
import { Chat } from './Chat';

export function Studio(props: { openId: string | null; store: Store; state: AppState; chat: ComponentProps<typeof Chat> }) {
  return (
    <div class="studio">
      <Chat key={props.openId ?? 'none'} {...props.chat} />
      <Stage store={props.store} state={props.state} />
    </div>
  );
}

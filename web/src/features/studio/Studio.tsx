// The studio: the chat column on the left, the stage with the preview and the render bar on the
// right. The chat is drawn afresh whenever the open project changes.
import type { ComponentProps } from 'preact';
import { Chat } from './Chat';

export function Studio(props: { openId: string | null; chat: ComponentProps<typeof Chat> }) {
  return (
    <div class="studio">
      <Chat key={props.openId ?? 'none'} {...props.chat} />
      <section class="stage" />
    </div>
  );
}

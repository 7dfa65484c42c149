// The studio: the chat column on the left, the stage with the preview and the render bar on the
// right. The chat is drawn afresh whenever the open project changes; the stage stays.
import type { AppState } from '../frame/state';
import type { Store } from '../frame/store';
import { Stage } from '../stage/Stage';

export function Studio(props: { openId: string | null; store: Store; state: AppState }) {
  return (
    <div class="studio">
      <section class="chat" key={props.openId ?? 'none'} />
      <Stage store={props.store} state={props.state} />
    </div>
  );
}

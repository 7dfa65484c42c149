// The studio: the chat column on the left, the stage with the preview and the render bar on the
// right. The chat is drawn afresh whenever the open project changes.
export function Studio(props: { openId: string | null }) {
  return (
    <div class="studio">
      <section class="chat" key={props.openId ?? 'none'} />
      <section class="stage" />
    </div>
  );
}

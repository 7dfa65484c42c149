// What's new's place over the frame. Its automatic check runs while `enabled` (the start has
// finished and the setup screen is closed).
export function WhatsNew(_props: { enabled: boolean }) {
  return null;
}

// The confirmation dialog: the shell's native warning dialog with Yes and No, or with the given
// OK label and "No". The answer is yes when the dialog reports "Yes" or the OK label.
import { messageDialog } from '../../bridge/shim';

export async function confirmDialog(title: string, body: string, okLabel?: string): Promise<boolean> {
  const answer = await messageDialog({ title, message: body, okLabel });
  return answer === (okLabel ?? 'Yes');
}

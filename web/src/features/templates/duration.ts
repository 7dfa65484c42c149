// A template's length as the gallery shows it: whole seconds (halves up) as minutes, a colon and
// two-digit seconds.
export function formatDuration(seconds: number): string {
  const whole = Math.max(0, Math.round(seconds));
  const minutes = Math.floor(whole / 60);
  return `${minutes}:${String(whole % 60).padStart(2, '0')}`;
}

// A stamp no other document can guess: 128 random bits from the platform's generator, as
// hexadecimal text. The page stamps each runtime frame's messages with one of its own, and makes
// the stamp of each composition it has the runtime load (the runtime makes one only for a load
// request that brings none), so that a message carrying the wrong stamp, or none, is known not
// to be the one expected, whichever window managed to send it.
export function randomStamp(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

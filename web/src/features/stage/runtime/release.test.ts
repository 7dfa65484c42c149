// A composition's video and audio are emptied as the runtime document goes: no source is left
// to keep a decoder or a connection alive, whatever way the composition named its sources.
import { describe, expect, it, vi } from 'vitest';
import { closeComposition, emptyMedia } from './release';

describe('emptyMedia', () => {
  it('pauses every video and audio element, takes away its sources and reloads it empty', () => {
    const doc = document.implementation.createHTMLDocument('composition');
    doc.body.innerHTML = `
      <video src="clip.mp4" autoplay></video>
      <div><audio><source src="a.ogg"><source src="a.mp3"></audio></div>
      <img src="still.png">`;
    const media = [...doc.querySelectorAll('video, audio')] as HTMLMediaElement[];
    const calls: string[] = [];
    for (const m of media) {
      m.pause = vi.fn(() => calls.push(`${m.tagName} pause`));
      m.load = vi.fn(() => calls.push(`${m.tagName} load with ${m.getAttribute('src') ?? 'no src'}, ${m.children.length} sources`));
    }
    emptyMedia(doc);
    expect(calls).toEqual(['VIDEO pause', 'VIDEO load with no src, 0 sources', 'AUDIO pause', 'AUDIO load with no src, 0 sources']);
    expect(doc.querySelector('img')!.getAttribute('src')).toBe('still.png');
  });

  it('goes on past an element that throws, and does nothing without a document', () => {
    const doc = document.implementation.createHTMLDocument('composition');
    doc.body.innerHTML = '<video src="a.mp4"></video><video src="b.mp4"></video>';
    const [first, second] = [...doc.querySelectorAll('video')];
    first.pause = () => {
      throw new Error('gone');
    };
    second.pause = () => {};
    second.load = vi.fn();
    emptyMedia(doc);
    expect([second.hasAttribute('src'), vi.mocked(second.load).mock.calls.length]).toEqual([false, 1]);
    expect(() => emptyMedia(null)).not.toThrow();
  });
});

describe('closeComposition', () => {
  it('empties the media, then opens the document anew and closes it, leaving no node of the composition', () => {
    const doc = document.implementation.createHTMLDocument('composition');
    doc.body.innerHTML = '<div class="box"></div><video src="clip.mp4"></video>';
    const video = doc.querySelector('video')!;
    video.load = vi.fn();
    closeComposition(doc);
    expect([video.hasAttribute('src'), vi.mocked(video.load).mock.calls.length]).toEqual([false, 1]);
    expect(doc.querySelector('.box, video')).toBeNull();
  });

  it('still empties the media of a document that refuses to be opened, and does nothing without one', () => {
    const doc = document.implementation.createHTMLDocument('composition');
    doc.body.innerHTML = '<audio src="a.ogg"></audio>';
    const audio = doc.querySelector('audio')!;
    audio.load = vi.fn();
    doc.open = () => {
      throw new DOMException('not allowed', 'InvalidStateError');
    };
    expect(() => closeComposition(doc)).not.toThrow();
    expect(audio.hasAttribute('src')).toBe(false);
    expect(() => closeComposition(null)).not.toThrow();
  });
});

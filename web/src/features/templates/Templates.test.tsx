// The gallery: durations, cards in the order received, the clip through the shell's media
// address, every button held while a copy runs, and a failed list drawn as an empty grid.
import { cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TemplateSummary } from '../../bridge/records';
import { formatDuration } from './duration';
import { Templates } from './Templates';

// The machine running the tests may be busy: give redraws time.
configure({ asyncUtilTimeout: 10000 });

afterEach(() => {
  cleanup();
  delete window.__GD__;
});

describe('template durations', () => {
  it.each([
    [52.85, '0:53'],
    [121.6, '2:02'],
    [12.5, '0:13'],
    [59.6, '1:00'],
    [6, '0:06'],
    [0.4, '0:00'],
    [3599.5, '60:00'],
  ])('%f s reads %s', (seconds, text) => expect(formatDuration(seconds)).toBe(text));
});

const list: TemplateSummary[] = [
  { id: 'zeta', title: 'Zeta', description: 'Last by name, first received', duration: 52.85 },
  { id: 'alpha', title: 'Alpha', description: 'Second', duration: 121.6 },
  { id: 'mid', title: 'Mid', description: 'Third', duration: 12.5 },
];

function withShell() {
  window.__GD__ = { appMediaSrc: (key: string) => `http://127.0.0.1:1/secret/app${key}` } as never;
}

describe('the gallery', () => {
  it('shows the loading line, then the cards in the order received', async () => {
    withShell();
    let answer!: (l: TemplateSummary[]) => void;
    const { container } = render(<Templates list={() => new Promise((r) => (answer = r))} onUse={async () => {}} onClose={() => {}} />);
    expect(container.textContent).toContain('Loading templates…');
    answer(list);
    await waitFor(() => expect(container.querySelectorAll('.template-card')).toHaveLength(3));
    const cards = [...container.querySelectorAll('.template-card')];
    expect(cards.map((c) => c.querySelector('strong')?.textContent)).toEqual(['Zeta', 'Alpha', 'Mid']);
    expect(cards.map((c) => c.querySelector('.template-title .muted')?.textContent)).toEqual(['0:53', '2:02', '0:13']);
    const video = cards[0].querySelector('video')!;
    expect(video.getAttribute('src')).toBe('http://127.0.0.1:1/secret/app/templates/zeta.mp4');
    expect(video.getAttribute('poster')).toBe('/templates/zeta.jpg');
    expect(video.muted).toBe(true);
    expect(video.getAttribute('preload')).toBe('none');
  });

  it('holds every button while a copy runs, and frees them when it fails', async () => {
    withShell();
    let fail!: (e: unknown) => void;
    const onUse = vi.fn(() => new Promise<void>((_, reject) => (fail = reject)));
    const { container } = render(<Templates list={async () => list} onUse={onUse} onClose={() => {}} />);
    await waitFor(() => expect(container.querySelectorAll('.template-card button')).toHaveLength(3));
    const buttons = () => [...container.querySelectorAll<HTMLButtonElement>('.template-card button')];
    fireEvent.click(buttons()[1]);
    await waitFor(() => expect(buttons().map((b) => b.textContent)).toEqual(['Use template', 'Copying…', 'Use template']));
    expect(buttons().every((b) => b.disabled)).toBe(true);
    fireEvent.click(buttons()[0]);
    expect(onUse).toHaveBeenCalledTimes(1);
    expect(onUse).toHaveBeenCalledWith('alpha');
    fail(new Error('Could not copy the template'));
    await waitFor(() => expect(buttons().every((b) => !b.disabled)).toBe(true));
    expect(buttons()[1].textContent).toBe('Use template');
  });

  it('plays the clip while the pointer is over it; a refused start is ignored', async () => {
    withShell();
    const { container } = render(<Templates list={async () => list} onUse={async () => {}} onClose={() => {}} />);
    await waitFor(() => expect(container.querySelector('video')).not.toBeNull());
    const video = container.querySelector('video')!;
    const play = vi.fn(() => Promise.reject(new Error('NotAllowedError')));
    const pause = vi.fn();
    Object.assign(video, { play, pause });
    fireEvent.pointerEnter(video);
    expect(play).toHaveBeenCalledTimes(1);
    fireEvent.pointerLeave(video);
    expect(pause).toHaveBeenCalledTimes(1);
  });

  it('lends each template the same clip element at every visit, and takes its source away as the card goes', async () => {
    withShell();
    const visit = async () => {
      const view = render(<Templates list={async () => list} onUse={async () => {}} onClose={() => {}} />);
      await waitFor(() => expect(view.container.querySelectorAll('.template-card video')).toHaveLength(3));
      return view;
    };
    const first = await visit();
    const clips = [...first.container.querySelectorAll<HTMLVideoElement>('.template-card video')];
    const calls: string[] = [];
    for (const clip of clips) {
      clip.pause = vi.fn(() => calls.push(`pause ${clip.getAttribute('poster')}`));
      clip.load = vi.fn(() => calls.push(`load with ${clip.getAttribute('src') ?? 'no src'}`));
    }
    first.unmount();
    expect(calls).toEqual(['zeta', 'alpha', 'mid'].flatMap((id) => [`pause /templates/${id}.jpg`, 'load with no src']));
    expect(clips.map((c) => c.isConnected)).toEqual([false, false, false]);

    // The next visit: the same elements, each in its own template's card, with the source again.
    const second = await visit();
    const again = [...second.container.querySelectorAll<HTMLVideoElement>('.template-card video')];
    expect(again.map((c, i) => c === clips[i])).toEqual([true, true, true]);
    expect(again.map((c) => c.closest('.template-card')?.getAttribute('data-template'))).toEqual(['zeta', 'alpha', 'mid']);
    expect(again[2].getAttribute('src')).toBe('http://127.0.0.1:1/secret/app/templates/mid.mp4');
  });

  it('draws a failed list as an empty grid without a message; Close closes', async () => {
    withShell();
    const onClose = vi.fn();
    const { container } = render(<Templates list={() => Promise.reject(new Error('boom'))} onUse={async () => {}} onClose={onClose} />);
    await waitFor(() => expect(container.querySelector('.template-grid')).not.toBeNull());
    expect(container.querySelectorAll('.template-card')).toHaveLength(0);
    expect(container.textContent).not.toContain('boom');
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

// The sound list drawn in a scrolling section, at the size of the largest vendor list the
// library takes: only the rows in view are in the document, each tells its place in the whole,
// scrolling brings the rows of that place, and the keys move the focus over the whole list.
import { cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SfxClipStatus } from '../../bridge/records';
import { SoundsList } from './SoundsList';
import { lowerNames, shownClips } from './sounds';
import { drawnRows, rowsInView } from './windowRows';

configure({ asyncUtilTimeout: 10000 });

// About as many clips as a 16 MB vendor list holds.
const COUNT = 127_000;
const ROW = 53;
// The section's visible height: ten rows, the list starting 100 pixels down the section.
const VIEW = 530;
const LIST_TOP = 100;

const clip = (i: number, custom = false): SfxClipStatus => ({
  id: `c${i}`,
  name: `Clip ${i}`,
  file: `c${i}.wav`,
  category: i % 2 ? 'Impact' : 'Whoosh',
  seconds: 2.54,
  bytes: 1,
  downloaded: false,
  custom,
  path: `https://vendor.test/sfx/c${i}.wav`,
});
const many = Array.from({ length: COUNT }, (_, i) => clip(i, i % 3 === 0));

let scroller: HTMLDivElement;

// The section as a scrolling box of the height above: the document has no layout here, so the
// box's and the list's places are given as a browser would measure them.
beforeEach(() => {
  scroller = document.createElement('div');
  scroller.style.overflowY = 'auto';
  Object.defineProperty(scroller, 'clientHeight', { value: VIEW });
  document.body.appendChild(scroller);
  const real = HTMLElement.prototype.getBoundingClientRect;
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    if (this === scroller) return new DOMRect(0, 0, 500, VIEW);
    if (this.classList.contains('sfx-rows')) return new DOMRect(0, LIST_TOP - scroller.scrollTop, 500, COUNT * ROW);
    return real.call(this);
  });
});

afterEach(() => {
  cleanup();
  scroller.remove();
  vi.restoreAllMocks();
});

function list(shown: SfxClipStatus[] = many, extra: Partial<Parameters<typeof SoundsList>[0]> = {}) {
  const onToggle = vi.fn();
  const onRemove = vi.fn();
  const view = render(
    <SoundsList
      shown={shown}
      categories={['All', 'Whoosh', 'Impact']}
      search=""
      onSearch={() => {}}
      category="All"
      onCategory={() => {}}
      playing={null}
      onToggle={onToggle}
      onRemove={onRemove}
      {...extra}
    />,
    { container: scroller },
  );
  const ul = scroller.querySelector('ul.sfx-rows') as HTMLElement;
  const rows = () => [...ul.querySelectorAll('li')];
  const indices = () => rows().map((r) => Number(r.dataset.index));
  return { ...view, ul, rows, indices, onToggle, onRemove };
}

const scrollTo = (top: number) => {
  scroller.scrollTop = top;
  fireEvent.scroll(scroller);
};

describe('the windowed sound list', () => {
  it('draws only the rows in view, each telling its place among all the clips', () => {
    const { ul, rows, indices } = list();
    expect(ul.getAttribute('role')).toBe('list');
    expect(ul.getAttribute('aria-label')).toBe('Sound effects');
    expect(ul.style.height).toBe(`${COUNT * ROW}px`);
    // The ten rows in view from the list's top (less the 100 pixels above it), and eight more.
    expect(indices()).toEqual(Array.from({ length: 17 }, (_, i) => i));
    const first = rows()[0];
    expect(first.getAttribute('aria-setsize')).toBe(String(COUNT));
    expect(first.getAttribute('aria-posinset')).toBe('1');
    expect(first.querySelector('.sfx-name')!.textContent).toBe('Clip 0');
    expect(first.querySelector('.sfx-meta')!.textContent).toBe('Whoosh · 2.5 s');
    expect(screen.getByRole('button', { name: 'Play Clip 1' })).toBeTruthy();
    // The user's own sounds keep their remove button; the vendor's have none.
    expect(first.querySelector('.sfx-remove')!.getAttribute('aria-label')).toBe('Remove Clip 0');
    expect(rows()[1].querySelector('.sfx-remove')).toBeNull();
  });

  it.each([
    ['the middle', 50_000 * ROW + LIST_TOP, 50_000 - 8, 50_000 + 10 + 8],
    ['a part-row', 777 * ROW + LIST_TOP + 20, 777 - 8, 777 + 11 + 8],
    ['the end', COUNT * ROW + LIST_TOP - VIEW, COUNT - 10 - 8, COUNT],
  ])('scrolled to %s shows the rows there, in their places', (_where, top, start, end) => {
    const { rows, indices } = list();
    scrollTo(top);
    expect(indices()).toEqual(Array.from({ length: end - start }, (_, i) => start + i));
    for (const row of rows()) {
      const i = Number(row.dataset.index);
      expect(row.style.top).toBe(`${i * ROW}px`);
      expect(row.getAttribute('aria-posinset')).toBe(String(i + 1));
      expect(row.querySelector('.sfx-name')!.textContent).toBe(`Clip ${i}`);
    }
    scrollTo(0);
    expect(indices()[0]).toBe(0);
  });

  it('moves the focus with the arrow keys, Page Up and Down, Home and End, keeping it on the same control', async () => {
    const { rows } = list();
    const focused = () => {
      const row = document.activeElement?.closest('li');
      return [Number(row?.getAttribute('data-index')), (document.activeElement as HTMLElement).className];
    };
    (rows()[0].querySelector('.sfx-play') as HTMLElement).focus();
    const press = async (key: string, want: [number, string]) => {
      fireEvent.keyDown(document.activeElement!, { key });
      await waitFor(() => expect(focused()).toEqual(want));
    };
    await press('ArrowDown', [1, 'sfx-play']);
    await press('ArrowUp', [0, 'sfx-play']);
    await press('ArrowUp', [0, 'sfx-play']);
    // A page is the rows the view holds, less one.
    await press('PageDown', [9, 'sfx-play']);
    await press('PageUp', [0, 'sfx-play']);
    // The last row is drawn for the focus, far outside the view.
    await press('End', [COUNT - 1, 'sfx-play']);
    expect(screen.getByRole('button', { name: 'Play Clip 126999' })).toBe(document.activeElement);
    expect(rows().length).toBeLessThan(30);
    await press('Home', [0, 'sfx-play']);
    // From a remove button to the next row with one: row 3 is the user's own, rows 1 and 2 not.
    (rows()[0].querySelector('.sfx-remove') as HTMLElement).focus();
    await press('ArrowDown', [1, 'sfx-play']);
    (rows()[3].querySelector('.sfx-remove') as HTMLElement).focus();
    await press('ArrowUp', [2, 'sfx-play']);
    await press('ArrowDown', [3, 'sfx-play']);
  });

  it('keeps the focused row drawn while the list scrolls away from it', () => {
    const { indices } = list();
    (screen.getByRole('button', { name: 'Play Clip 2' }) as HTMLElement).focus();
    scrollTo(60_000 * ROW);
    expect(indices()[0]).toBe(2);
    expect(indices().slice(1, 3)).toEqual([60_000 - 2 - 8, 60_000 - 2 - 7]);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Play Clip 2' }));
  });

  it('plays and removes through the drawn rows', () => {
    const { onToggle, onRemove } = list(many, { playing: 'c5' });
    const stop = screen.getByRole('button', { name: 'Stop Clip 5' });
    expect(stop.className).toBe('sfx-play playing');
    fireEvent.click(screen.getByRole('button', { name: 'Play Clip 4' }));
    expect(onToggle).toHaveBeenCalledWith(many[4]);
    fireEvent.click(screen.getByRole('button', { name: 'Remove Clip 3' }));
    expect(onRemove).toHaveBeenCalledWith(many[3]);
  });

  it('a search over all the clips draws the few that match, numbered among themselves', () => {
    const shown = shownClips(many, 'All', 'clip 12345', lowerNames(many));
    expect(shown.map((c) => c.name)).toEqual([
      'Clip 12345',
      'Clip 123450',
      'Clip 123451',
      'Clip 123452',
      'Clip 123453',
      'Clip 123454',
      'Clip 123455',
      'Clip 123456',
      'Clip 123457',
      'Clip 123458',
      'Clip 123459',
    ]);
    const { rows } = list(shown);
    expect(rows()).toHaveLength(11);
    expect(rows().map((r) => r.getAttribute('aria-setsize'))).toEqual(Array(11).fill('11'));
    expect(rows()[10].getAttribute('aria-posinset')).toBe('11');
  });

  it('says when nothing matches', () => {
    render(
      <SoundsList
        shown={[]}
        categories={['All']}
        search="zzz"
        onSearch={() => {}}
        category="All"
        onCategory={() => {}}
        playing={null}
        onToggle={() => {}}
        onRemove={() => {}}
      />,
      { container: scroller },
    );
    expect(scroller.querySelector('.sfx-list')!.textContent).toBe('Nothing matches.');
  });
});

describe('the rows in view', () => {
  it.each([
    [0, 0, 530, { start: 0, end: 0 }],
    [100, 0, 530, { start: 0, end: 18 }],
    [100, -300, 230, { start: 0, end: 13 }],
    [100, 5300, 5830, { start: 92, end: 100 }],
    [100, 9000, 9530, { start: 100, end: 100 }],
    [1000, 53 * 500 + 1, 53 * 510, { start: 492, end: 518 }],
  ])('%d rows seen from %d to %d', (count, top, bottom, want) => {
    expect(rowsInView(count, ROW, top, bottom)).toEqual(want);
  });

  it.each([
    [null, [3, 4, 5]],
    [1, [1, 3, 4, 5]],
    [4, [3, 4, 5]],
    [9, [3, 4, 5, 9]],
    [12, [3, 4, 5]],
  ])('with the focus on %s draws %j', (keep, want) => {
    expect(drawnRows({ start: 3, end: 6 }, keep, 10)).toEqual(want);
  });

  it('draws none past the end of a list that has just become shorter', () => {
    expect(drawnRows({ start: 3, end: 9 }, 7, 5)).toEqual([3, 4]);
  });
});

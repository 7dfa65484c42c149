// The chat view as drawn: the log with thumbnails, chips, activity and report buttons; the empty
// state's ideas; the composer's keys (Enter, Shift+Enter, an input method's Enter), the attach
// dialog with its filters, the shell's drop events, Stop during a turn, and a missing agent.
import { cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ChatEntry } from '../../bridge/records';
import { Chat, type ChatShell } from './Chat';
import { ReportButton } from '../report/ReportButton';
import { loadLanguage } from '../../i18n/translate';
import type { SendOutcome } from '../../store/send';

// The machine running the tests may be busy: give redraws time.
configure({ asyncUtilTimeout: 10000 });

afterEach(() => {
  cleanup();
  delete window.__GD__;
});

// A shell whose drop events the test sends and whose open dialog answers what the test says.
function fakeShell(answer: string[] | null = null) {
  const handlers = new Map<string, (payload: unknown) => void>();
  const stopped: string[] = [];
  const dialogs: unknown[] = [];
  const shell: ChatShell = {
    openFiles: async (options) => {
      dialogs.push(options);
      return answer;
    },
    listen: async (event, handler) => {
      handlers.set(event, handler);
      return () => void stopped.push(event);
    },
  };
  return { shell, dialogs, stopped, emit: (event: string, payload: unknown) => handlers.get(event)!(payload) };
}

function chat(overrides: Partial<Parameters<typeof Chat>[0]> = {}) {
  const onSend = vi.fn();
  const onStop = vi.fn();
  const props = { dir: '/data/projects/a', entries: [], live: null, agent: 'claude', installed: true, onSend, onStop, ...overrides };
  const view = render(<Chat {...props} />);
  const textarea = view.container.querySelector('textarea')!;
  const type = (text: string) => fireEvent.input(textarea, { target: { value: text } });
  return { ...view, props, onSend, onStop, textarea, type };
}

window.__GD__ = undefined;
const withAssets = () => {
  window.__GD__ = { convertFileSrc: (p: string) => `asset://localhost/${encodeURIComponent(p)}` } as never;
};

describe('the chat log', () => {
  it('shows each kind of entry with its attachments, activity and report button', () => {
    withAssets();
    const entries: ChatEntry[] = [
      {
        id: 'u',
        kind: 'user',
        text: 'Use these\nplease',
        activity: [],
        attachments: ['assets/CAT.JPG', 'assets/clip.mov', 'assets/notes.txt'],
        at: 1,
      },
      { id: 'r', kind: 'assistant', text: 'Done', activity: ['Built your video', 'Built your video', 'Updated your video'], at: 2 },
      { id: 's', kind: 'notice', text: 'Stopped.', activity: [], at: 3 },
      { id: 'f', kind: 'notice', text: 'Claude Code stopped unexpectedly.', activity: [], at: 4 },
    ];
    const { container } = chat({ entries, dir: '/data/my projects/a #1?' });
    const messages = [...container.querySelectorAll('.message')];
    expect(messages.map((m) => m.className)).toEqual([
      'message message-user',
      'message message-assistant',
      'message message-notice',
      'message message-notice',
    ]);
    expect(messages[0].querySelector('p')?.textContent).toBe('Use these\nplease');
    const thumb = messages[0].querySelector('img.attachment-thumb')!;
    expect(thumb.getAttribute('src')).toBe(`asset://localhost/${encodeURIComponent('/data/my projects/a #1?/assets/CAT.JPG')}`);
    expect(thumb.getAttribute('alt')).toBe('CAT.JPG');
    const chips = [...messages[0].querySelectorAll('.attachment-chip')];
    expect(chips.map((c) => [c.textContent, c.getAttribute('title')])).toEqual([
      ['clip.mov', 'assets/clip.mov'],
      ['notes.txt', 'assets/notes.txt'],
    ]);
    expect([...messages[1].querySelectorAll('.activity li')].map((l) => l.textContent)).toEqual(['Built your video', 'Updated your video']);
    expect(messages[2].querySelector('.report-button')).toBeNull();
    expect(messages[3].querySelector('.report-button')?.textContent).toBe('Report this problem');
    expect(container.querySelector('.chat-empty')).toBeNull();
  });

  it('shows chips, not thumbnails, when the project folder is unknown', () => {
    const entries: ChatEntry[] = [{ id: 'u', kind: 'user', text: '', activity: [], attachments: ['assets/cat.png'], at: 1 }];
    const { container } = chat({ entries, dir: null });
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('.attachment-chip')?.textContent).toBe('cat.png');
    expect(container.querySelector('.message p')).toBeNull();
  });

  it('ends with the live entry while a turn runs, with Stop in place of Send', () => {
    const { container, onStop } = chat({ live: { text: 'Hello\n\nWorld', activity: ['Built your video', 'Built your video'] } });
    const live = container.querySelector('.message-live')!;
    expect(live.className).toContain('message-assistant');
    expect(live.querySelector('p')?.textContent).toBe('Hello\n\nWorld');
    expect(live.querySelectorAll('.activity li')).toHaveLength(1);
    expect(live.querySelector('.working')?.textContent).toBe('Working on your video…');
    expect(container.querySelector('.chat-empty')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Send' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    expect(onStop).toHaveBeenCalledTimes(1);
  });

  it('draws a growing live turn by adding to it, the earlier text and labels left untouched', () => {
    const paragraphs = (n: number) => Array.from({ length: n }, (_, i) => `Step ${i + 1}`);
    const labels = (n: number) => Array.from({ length: n }, (_, i) => `Ran step ${i + 1}`);
    const { container, rerender, props } = chat({
      live: { text: paragraphs(120).join('\n\n'), activity: labels(120) },
      shell: fakeShell().shell,
    });
    const live = () => container.querySelector('.message-live')!;
    const firstText = live().querySelector('p')!.firstChild!;
    const firstLabel = live().querySelector('.activity li')!;
    const changes = new MutationObserver(() => {});
    changes.observe(live(), { childList: true, characterData: true, subtree: true });
    rerender(<Chat {...props} live={{ text: paragraphs(300).join('\n\n'), activity: labels(300) }} />);
    const touched = changes.takeRecords().map((record) => record.target);
    changes.disconnect();
    expect(live().querySelector('p')!.textContent).toBe(paragraphs(300).join('\n\n'));
    expect([...live().querySelectorAll('.activity li')].map((li) => li.textContent)).toEqual(labels(300));
    expect(touched.length).toBeGreaterThan(0);
    expect(touched.filter((node) => firstText.contains(node) || firstLabel.contains(node))).toEqual([]);
    expect(live().querySelector('p')!.firstChild).toBe(firstText);
  });

  it('shows the stored entries and the live labels in a newly loaded language', async () => {
    const entries: ChatEntry[] = [
      { id: 'a', kind: 'assistant', text: 'Done', activity: ['Built your video'], at: 1 },
      { id: 'n', kind: 'notice', text: 'Stopped.', activity: [], at: 2 },
    ];
    const { container, rerender, props } = chat({ entries, live: { text: '', activity: ['Built your video'] }, shell: fakeShell().shell });
    await loadLanguage('es');
    try {
      rerender(<Chat {...props} />);
      expect([...container.querySelectorAll('.activity li')].map((li) => li.textContent)).toEqual(['Armó tu video', 'Armó tu video']);
      expect(container.querySelector('.message-notice p')?.textContent).toBe('Detenido.');
    } finally {
      await loadLanguage('en');
    }
  });

  it('shows the command of a sign-in notice as code, in either language', async () => {
    const text = 'ChatGPT is not signed in. Open a terminal, run `codex login` and sign in, then try again.';
    const entries: ChatEntry[] = [{ id: 'n', kind: 'notice', text, activity: [], at: 1 }];
    const { container, rerender, props } = chat({ entries });
    const notice = () => container.querySelector('.message-notice p')!;
    expect(notice().textContent).toBe('ChatGPT is not signed in. Open a terminal, run codex login and sign in, then try again.');
    expect([...notice().querySelectorAll('code')].map((c) => c.textContent)).toEqual(['codex login']);
    await loadLanguage('es');
    try {
      rerender(<Chat {...props} />);
      expect(notice().textContent).toBe(
        'ChatGPT no tiene la sesión iniciada. Abre una terminal, ejecuta codex login e inicia sesión, y vuelve a intentarlo.',
      );
      expect([...notice().querySelectorAll('code')].map((c) => c.textContent)).toEqual(['codex login']);
    } finally {
      await loadLanguage('en');
    }
  });

  it('brings the end of the log into view when it grows', () => {
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    const { rerender, props } = chat({ live: { text: '', activity: [] } });
    const before = scrolled.mock.calls.length;
    rerender(<Chat {...props} live={{ text: 'Hi', activity: [] }} />);
    rerender(<Chat {...props} live={{ text: 'Hi', activity: ['Built your video'] }} />);
    rerender(<Chat {...props} live={{ text: 'Hi', activity: ['Built your video'] }} />);
    expect(scrolled.mock.calls.length - before).toBe(2);
    expect(scrolled).toHaveBeenLastCalledWith({ block: 'end' });
  });
});

describe('the empty state', () => {
  it('sends an idea with the pending attachments and drops the typed text', async () => {
    const s = fakeShell();
    const { onSend, type, textarea } = chat({ shell: s.shell });
    type('my own words');
    s.emit('gd://drag-drop', { paths: ['/home/ana/cat.png'], position: { x: 1, y: 1 } });
    await waitFor(() => expect(document.querySelector('.pending-attachments')).not.toBeNull());
    fireEvent.click(screen.getByRole('button', { name: 'A 6 second countdown with a bold orange gradient' }));
    expect(onSend).toHaveBeenCalledWith('A 6 second countdown with a bold orange gradient', ['/home/ana/cat.png']);
    expect(textarea.value).toBe('');
    expect(document.querySelector('.pending-attachments')).toBeNull();
  });
});

describe('the composer', () => {
  it("sends with Enter, keeps Shift+Enter and an input method's Enter for the text", () => {
    const { onSend, type, textarea } = chat();
    type('  Make a countdown  ');
    expect(fireEvent.keyDown(textarea, { key: 'Enter', shiftKey: true })).toBe(true);
    expect(fireEvent.keyDown(textarea, { key: 'Enter', isComposing: true })).toBe(true);
    expect(fireEvent.keyDown(textarea, { key: 'Enter', keyCode: 229 })).toBe(true);
    expect(onSend).not.toHaveBeenCalled();
    expect(fireEvent.keyDown(textarea, { key: 'Enter' })).toBe(false);
    expect(onSend).toHaveBeenCalledWith('Make a countdown', []);
    expect(textarea.value).toBe('');
  });

  it('sends nothing for blank text, and nothing during a turn while keeping the text', () => {
    const { onSend, type, textarea, rerender, props } = chat();
    type('   ');
    fireEvent.keyDown(textarea, { key: 'Enter' });
    expect(onSend).not.toHaveBeenCalled();
    expect((screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement).disabled).toBe(true);
    rerender(<Chat {...props} live={{ text: '', activity: [] }} />);
    type('next prompt');
    expect(fireEvent.keyDown(textarea, { key: 'Enter' })).toBe(false);
    fireEvent.submit(textarea.form!);
    expect(onSend).not.toHaveBeenCalled();
    expect(textarea.value).toBe('next prompt');
    expect(textarea.disabled).toBe(false);
  });

  it('sends an empty prompt with an attachment from the open dialog', async () => {
    const s = fakeShell(['/home/ana/cat.png', '/home/ana/clip.mov']);
    const { onSend } = chat({ shell: s.shell });
    fireEvent.click(screen.getByRole('button', { name: 'Attach photos, videos or audio' }));
    await waitFor(() => expect(document.querySelectorAll('.pending-attachments .attachment-chip')).toHaveLength(2));
    expect(s.dialogs).toEqual([
      {
        title: 'Attach files',
        filters: [
          {
            name: 'Photos, videos and audio',
            extensions: [
              'png',
              'jpg',
              'jpeg',
              'gif',
              'webp',
              'svg',
              'avif',
              'mp4',
              'm4v',
              'mov',
              'webm',
              'mp3',
              'm4a',
              'wav',
              'ogg',
              'aac',
            ],
          },
          { name: 'All files', extensions: ['*'] },
        ],
      },
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Remove clip.mov' }));
    expect(document.querySelectorAll('.pending-attachments .attachment-chip')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect(onSend).toHaveBeenCalledWith('', ['/home/ana/cat.png']);
  });

  it('adds nothing when the dialog is cancelled', async () => {
    const s = fakeShell(null);
    chat({ shell: s.shell });
    fireEvent.click(screen.getByRole('button', { name: 'Attach photos, videos or audio' }));
    await waitFor(() => expect(s.dialogs).toHaveLength(1));
    expect(document.querySelector('.pending-attachments')).toBeNull();
  });

  it("follows the shell's drag events and takes every dropped path once", async () => {
    const s = fakeShell();
    const { container, unmount } = chat({ shell: s.shell });
    const composer = () => container.querySelector('form')!;
    s.emit('gd://drag-enter', { paths: ['/x'], position: { x: 0, y: 0 } });
    await waitFor(() => expect(composer().className).toBe('composer dragging'));
    s.emit('gd://drag-leave', null);
    await waitFor(() => expect(composer().className).toBe('composer'));
    s.emit('gd://drag-over', { position: { x: 0, y: 0 } });
    await waitFor(() => expect(composer().className).toBe('composer dragging'));
    s.emit('gd://drag-drop', { paths: ['/home/ana/folder', '/home/ana/notes.txt'], position: { x: 0, y: 0 } });
    s.emit('gd://drag-drop', { paths: ['/home/ana/notes.txt'], position: { x: 0, y: 0 } });
    await waitFor(() => expect(composer().className).toBe('composer'));
    expect([...container.querySelectorAll('.pending-attachments .attachment-name')].map((n) => n.textContent)).toEqual([
      'folder',
      'notes.txt',
    ]);
    unmount();
    await waitFor(() => expect(s.stopped.sort()).toEqual(['gd://drag-drop', 'gd://drag-enter', 'gd://drag-leave', 'gd://drag-over']));
  });

  it('with the agent missing: text, attach, ideas and send are off, drops still land', async () => {
    const s = fakeShell();
    const { textarea, container } = chat({ shell: s.shell, installed: false, agent: 'codex' });
    expect(textarea.disabled).toBe(true);
    expect(textarea.placeholder).toBe('ChatGPT is not installed. Open Setup.');
    expect((screen.getByRole('button', { name: 'Attach photos, videos or audio' }) as HTMLButtonElement).disabled).toBe(true);
    expect([...container.querySelectorAll<HTMLButtonElement>('.idea')].every((b) => b.disabled)).toBe(true);
    s.emit('gd://drag-drop', { paths: ['/home/ana/cat.png'], position: { x: 0, y: 0 } });
    await waitFor(() => expect(container.querySelector('.pending-attachments')).not.toBeNull());
    expect((screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('the report button', () => {
  it('goes idle, sending, failed, sending, sent', async () => {
    const answers: ((ok: boolean) => void)[] = [];
    const send = vi.fn(() => new Promise<void>((resolve, reject) => answers.push((ok) => (ok ? resolve() : reject(new Error('x'))))));
    const { container } = render(
      <ReportButton error="Claude Code stopped unexpectedly." context="Agent turn" agent="Claude Code" send={send} />,
    );
    const button = () => container.querySelector('button')!;
    fireEvent.click(button());
    await waitFor(() => expect(button().textContent).toBe('Sending…'));
    expect(button().disabled).toBe(true);
    expect(send).toHaveBeenCalledWith('Claude Code stopped unexpectedly.', 'Agent turn', 'Claude Code');
    answers[0](false);
    await waitFor(() => expect(button().textContent).toBe('Could not send. Try again'));
    expect(button().disabled).toBe(false);
    fireEvent.click(button());
    answers[1](true);
    await waitFor(() => expect(container.querySelector('.report-sent')?.textContent).toBe('Report sent. Thank you!'));
    expect(container.querySelector('button')).toBeNull();
  });
});

describe('a refused turn', () => {
  // A send callback whose outcome the test gives.
  function refusable() {
    const outcomes: ((o: SendOutcome) => void)[] = [];
    const onSend = vi.fn(() => new Promise<SendOutcome>((resolve) => outcomes.push(resolve)));
    return { onSend, answer: (o: SendOutcome) => outcomes.shift()!(o) };
  }
  const chips = () => [...document.querySelectorAll('.pending-attachments .attachment-name')].map((e) => e.textContent);

  it('gives the composer back its text and attachments; an accepted one does not', async () => {
    const s = fakeShell(['/home/ana/cat.png']);
    const { onSend, answer } = refusable();
    const { type, textarea } = chat({ projectId: 'a', shell: s.shell, onSend });
    type('  Make a countdown\nwith sparks ');
    fireEvent.click(screen.getByRole('button', { name: 'Attach photos, videos or audio' }));
    await waitFor(() => expect(chips()).toEqual(['cat.png']));
    fireEvent.keyDown(textarea, { key: 'Enter' });
    expect(onSend).toHaveBeenCalledWith('Make a countdown\nwith sparks', ['/home/ana/cat.png']);
    expect(textarea.value).toBe('');
    answer({ refused: true, project: 'a' });
    await waitFor(() => expect(textarea.value).toBe('  Make a countdown\nwith sparks '));
    expect(chips()).toEqual(['cat.png']);

    fireEvent.keyDown(textarea, { key: 'Enter' });
    expect(textarea.value).toBe('');
    answer({ refused: false, project: 'a' });
    await new Promise((r) => setTimeout(r, 20));
    expect(textarea.value).toBe('');
    expect(chips()).toEqual([]);
  });

  it('puts the refused prompt before what was typed and attached meanwhile', async () => {
    const s = fakeShell();
    const { onSend, answer } = refusable();
    const { type, textarea } = chat({ projectId: 'a', shell: s.shell, onSend });
    s.emit('gd://drag-drop', { paths: ['/home/ana/cat.png', '/home/ana/dog.png'], position: { x: 1, y: 1 } });
    type('First idea');
    fireEvent.keyDown(textarea, { key: 'Enter' });
    type('Second thought');
    s.emit('gd://drag-drop', { paths: ['/home/ana/dog.png', '/home/ana/owl.png'], position: { x: 1, y: 1 } });
    await waitFor(() => expect(chips()).toEqual(['dog.png', 'owl.png']));
    answer({ refused: true, project: 'a' });
    await waitFor(() => expect(textarea.value).toBe('First idea\n\nSecond thought'));
    expect(chips()).toEqual(['cat.png', 'dog.png', 'owl.png']);
  });

  it('gives back the typed text an idea replaced, not the idea', async () => {
    const { onSend, answer } = refusable();
    const { type, textarea } = chat({ projectId: 'a', shell: fakeShell().shell, onSend });
    type('my own words');
    fireEvent.click(screen.getByRole('button', { name: 'A 6 second countdown with a bold orange gradient' }));
    expect(textarea.value).toBe('');
    answer({ refused: true, project: 'a' });
    await waitFor(() => expect(textarea.value).toBe('my own words'));
  });

  it("reaches the new project's composer when the turn was refused there, and waits for a chat that is not open", async () => {
    const { onSend, answer } = refusable();
    const first = chat({ projectId: null, shell: fakeShell().shell, onSend });
    first.type('A very long prompt');
    fireEvent.keyDown(first.textarea, { key: 'Enter' });
    // The project made for the prompt opens with a chat of its own before the answer.
    first.rerender(<Chat key="new" {...first.props} projectId="new" />);
    const textarea = () => document.querySelector('textarea')!;
    expect(textarea().value).toBe('');
    answer({ refused: true, project: 'new' });
    await waitFor(() => expect(textarea().value).toBe('A very long prompt'));

    // Refused while another project is open: it waits for its own chat.
    fireEvent.input(textarea(), { target: { value: 'For new' } });
    fireEvent.keyDown(textarea(), { key: 'Enter' });
    first.rerender(<Chat key="other" {...first.props} projectId="other" />);
    answer({ refused: true, project: 'new' });
    await new Promise((r) => setTimeout(r, 20));
    expect(textarea().value).toBe('');
    first.rerender(<Chat key="new-again" {...first.props} projectId="new" />);
    await waitFor(() => expect(textarea().value).toBe('For new'));
  });
});

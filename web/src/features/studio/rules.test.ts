// The chat's rule tables: attachment kinds and names, the pending list without repeats,
// activity without neighbouring repeats, text joining, submit gating, the report rule and the
// commands shown as code in notices.
import { describe, expect, it } from 'vitest';
import { addPaths, attachmentKind, attachmentName, MEDIA_EXTENSIONS } from './attachments';
import { joinText } from '../../store/state';
import { codeParts, dedupeActivity, textParts, offersReport, sendEnabled, submitSends } from './chatRules';

describe('attachment kinds and names', () => {
  it.each([
    ['/home/ana/Pictures/cat.png', 'image', 'cat.png'],
    ['assets/PHOTO.JPG', 'image', 'PHOTO.JPG'],
    ['assets/logo.SvG', 'image', 'logo.SvG'],
    ['a.avif', 'image', 'a.avif'],
    ['/v/clip.mov', 'video', 'clip.mov'],
    ['/v/clip.M4V', 'video', 'clip.M4V'],
    ['/v/clip.webm', 'video', 'clip.webm'],
    ['/s/voice.m4a', 'audio', 'voice.m4a'],
    ['/s/beat.AAC', 'audio', 'beat.AAC'],
    ['C:\\Users\\ana\\notes.txt', 'file', 'notes.txt'],
    ['/home/ana/folder', 'file', 'folder'],
    ['/home/ana/archive.png.zip', 'file', 'archive.png.zip'],
    ['/home/ana/png', 'file', 'png'],
    ['/home/ana/.mp4/readme', 'file', 'readme'],
    ['/home/ana/mixed\\name.wav', 'audio', 'name.wav'],
  ])('%s is %s named %s', (path, kind, name) => {
    expect(attachmentKind(path)).toBe(kind);
    expect(attachmentName(path)).toBe(name);
  });

  it('the dialog offers exactly the sixteen media extensions', () => {
    expect(MEDIA_EXTENSIONS).toEqual([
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
    ]);
  });
});

describe('the pending list', () => {
  it.each([
    [[], ['/a', '/b'], ['/a', '/b']],
    [['/a'], ['/a', '/b', '/b'], ['/a', '/b']],
    [
      ['/b', '/a'],
      ['/c', '/a'],
      ['/b', '/a', '/c'],
    ],
  ])('%j + %j = %j', (pending, paths, result) => expect(addPaths(pending, paths)).toEqual(result));
});

describe('activity lists', () => {
  it.each([
    [
      ['Built your video', 'Built your video', 'Updated your video'],
      ['Built your video', 'Updated your video'],
    ],
    [
      ['Built your video', 'Updated your video', 'Built your video'],
      ['Built your video', 'Updated your video', 'Built your video'],
    ],
    [['A', 'A', 'A'], ['A']],
    [[], []],
  ])('%j shows %j', (labels, shown) => expect(dedupeActivity(labels)).toEqual(shown));
});

describe('the live text', () => {
  it.each([
    ['', 'Hello', 'Hello'],
    ['Hello', 'World', 'Hello\n\nWorld'],
    ['Hello\n\nWorld', 'Again', 'Hello\n\nWorld\n\nAgain'],
  ])('%j then %j gives %j', (current, next, joined) => expect(joinText(current, next)).toBe(joined));

  // [text, paragraphs per part, parts]
  it.each<[string, number, string[]]>([
    ['', 2, ['']],
    ['One', 2, ['One']],
    ['One\n\nTwo', 2, ['One\n\nTwo']],
    ['One\n\nTwo\n\nThree', 2, ['One\n\nTwo\n', '\nThree']],
    ['One\n\nTwo\n\nThree\n\nFour\n\nFive', 2, ['One\n\nTwo\n', '\nThree\n\nFour\n', '\nFive']],
    ['One\nline\n\n\n\nThree', 1, ['One\nline\n', '\n\n', '\nThree']],
    ['\n\nTwo', 1, ['\n', '\nTwo']],
    ['One\n\n', 1, ['One\n', '\n']],
  ])('%j in parts of %i paragraphs', (text, paragraphs, parts) => {
    expect(textParts(text, paragraphs)).toEqual(parts);
    expect(parts.join('')).toBe(text);
  });
});

describe('sending', () => {
  // [text, attachments, live turn, agent installed, send button enabled, submitting sends]
  const cases: [string, string[], boolean, boolean, boolean, boolean][] = [
    ['Make a countdown', [], false, true, true, true],
    ['   ', [], false, true, false, false],
    ['', [], false, true, false, false],
    ['   ', ['/p/cat.png'], false, true, true, true],
    ['Make a countdown', [], true, true, true, false],
    ['Make a countdown', [], false, false, false, false],
    ['', ['/p/cat.png'], false, false, false, false],
  ];
  it.each(cases)('%j with %j, live %s, installed %s', (text, attachments, live, installed, enabled, sends) => {
    const state = { text, attachments, live, installed };
    expect(sendEnabled(state)).toBe(enabled);
    expect(submitSends(state)).toBe(sends);
  });
});

describe('the report button under notices', () => {
  it.each([
    ['notice', 'Stopped.', false],
    ['notice', 'Stopped', true],
    ['notice', 'stopped.', true],
    ['notice', 'Claude Code is not installed. Open Setup.', true],
    ['assistant', 'Done.', false],
    ['user', 'Stopped.', false],
  ] as const)('%s %j: %s', (kind, text, offered) => expect(offersReport({ kind, text })).toBe(offered));
});

describe('commands in notices', () => {
  const code = (text: string) => ({ text, code: true });
  const plain = (text: string) => ({ text, code: false });
  it.each([
    ['Stopped.', [plain('Stopped.')]],
    ['run `codex login` and sign in', [plain('run '), code('codex login'), plain(' and sign in')]],
    ['`claude`', [code('claude')]],
    ['a `b` c `d`', [plain('a '), code('b'), plain(' c '), code('d')]],
    ['one ` alone', [plain('one ` alone')]],
    ['`a` then ` alone', [code('a'), plain(' then ` alone')]],
    ['empty `` pair', [plain('empty `` pair')]],
    ['', []],
  ] as const)('%j', (text, parts) => expect(codeParts(text)).toEqual(parts));
});

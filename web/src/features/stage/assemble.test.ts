// Assembly from project file maps: the exact document, or the exact failure text.
import { describe, expect, it } from 'vitest';
import { assembleComposition, type ProjectFiles } from './assemble';

const ROOT = '<div data-composition-id="main" data-width="1920" data-height="1080" data-duration="5"></div>';
const BASE = 'gdpreview://localhost/assets/abc-123/';
const page = (head: string, body = ROOT) => `<html><head>${head}</head><body>${body}</body></html>`;

type Row = [name: string, files: ProjectFiles, expected: { document: string } | { error: string }];

const rows: Row[] = [
  [
    'a remote GSAP script vanishes without a message',
    { 'index.html': page('<script src="https://cdn.jsdelivr.net/npm/gsap@3.12.5/dist/gsap.min.js"></script>') },
    { document: page('') },
  ],
  [
    'a protocol-relative GSAP plugin vanishes too',
    { 'index.html': page("<script src='//cdn.example.com/GSAP/ScrollTrigger.min.js'></script>") },
    { document: page('') },
  ],
  [
    'another remote library fails the assembly',
    { 'index.html': page('<script src="https://unpkg.com/lottie-web/build/player/lottie.min.js"></script>') },
    { error: 'https://unpkg.com/lottie-web/build/player/lottie.min.js cannot load: the preview has no network. GSAP is already included.' },
  ],
  [
    'a data: source is remote',
    { 'index.html': page('<script src="data:text/javascript,1"></script>') },
    { error: 'data:text/javascript,1 cannot load: the preview has no network. GSAP is already included.' },
  ],
  [
    'an upper-case DATA: source is looked up as a file',
    { 'index.html': page('<script src="DATA:x"></script>') },
    { error: 'DATA:x is linked from index.html but does not exist.' },
  ],
  [
    './js/motion.js inlines js/motion.js',
    { 'index.html': page('<script src="./js/motion.js"></script>'), 'js/motion.js': 'go();' },
    { document: page('<script>go();</script>') },
  ],
  [
    'a module script keeps its type; every leading slash and ./ is dropped',
    { 'index.html': page('<SCRIPT type="module" SRC = "/./scene.js" ></SCRIPT >'), 'scene.js': 'm();' },
    { document: page('<script type="module">m();</script>') },
  ],
  [
    'attributes after the source stay; defer is kept as written',
    { 'index.html': page("<script src='a.js' defer>\n</script>"), 'a.js': 'a();' },
    { document: page('<script defer>a();</script>') },
  ],
  [
    '"</script" inside an inlined script is escaped in any case',
    { 'index.html': page('<script src="a.js"></script>'), 'a.js': 'x("</script>"); y("</SCRIPT>");' },
    { document: page('<script>x("<\\/script>"); y("<\\/SCRIPT>");</script>') },
  ],
  [
    'a script with its own content stays as it is',
    { 'index.html': page('<script src="a.js">run()</script>') },
    { document: page('<script src="a.js">run()</script>') },
  ],
  [
    'a data-src attribute is not a source',
    { 'index.html': page('<script data-src="x.js"></script>') },
    { document: page('<script data-src="x.js"></script>') },
  ],
  [
    'a source with a query is looked up by its exact key',
    { 'index.html': page('<script src="motion.js?v=2"></script>'), 'motion.js': '1' },
    { error: 'motion.js?v=2 is linked from index.html but does not exist.' },
  ],
  [
    'a name of Object.prototype is not a project file',
    { 'index.html': page('<script src="constructor"></script>') },
    { error: 'constructor is linked from index.html but does not exist.' },
  ],
  [
    'a local stylesheet is inlined and its other attributes dropped',
    { 'index.html': page('<link rel="stylesheet" media="screen" href="css/site.css">'), 'css/site.css': 'a{}</style>' },
    { document: page('<style>a{}<\\/style></style>') },
  ],
  [
    'an unquoted stylesheet rel counts',
    { 'index.html': page('<link href="s.css" rel=stylesheet>'), 's.css': 'b{}' },
    { document: page('<style>b{}</style>') },
  ],
  [
    'a link with another rel is left untouched',
    { 'index.html': page('<link rel="icon" href="https://example.com/favicon.ico">') },
    { document: page('<link rel="icon" href="https://example.com/favicon.ico">') },
  ],
  [
    'a web-font stylesheet fails with its own message',
    { 'index.html': page('<link rel="stylesheet" href="https://fonts.googleapis.com/css2?family=Inter">') },
    { error: 'https://fonts.googleapis.com/css2?family=Inter cannot load: the preview has no network. Use system fonts and local CSS.' },
  ],
  [
    'a remote gsap stylesheet gets no exception',
    { 'index.html': page('<link rel="stylesheet" href="//cdn.com/gsap.css">') },
    { error: '//cdn.com/gsap.css cannot load: the preview has no network. Use system fonts and local CSS.' },
  ],
  [
    "scripts' messages come first, each in document order",
    {
      'index.html': page(
        '<link rel="stylesheet" href="a.css"><script src="one.js"></script><link rel="stylesheet" href="b.css"><script src="//x.org/two.js"></script>',
      ),
    },
    {
      error: [
        'one.js is linked from index.html but does not exist.',
        '//x.org/two.js cannot load: the preview has no network. GSAP is already included.',
        'a.css is linked from index.html but does not exist.',
        'b.css is linked from index.html but does not exist.',
      ].join('\n'),
    },
  ],
  [
    'no root element',
    { 'index.html': page('', '<div data-composition-id=""></div>') },
    { error: 'No element has data-composition-id. The root element needs one.' },
  ],
  [
    'duration 0 fails with the duration message',
    { 'index.html': page('', '<div data-composition-id="intro" data-width="1920" data-height="1080" data-duration="0"></div>') },
    { error: 'The root element "intro" needs data-duration in seconds.' },
  ],
  [
    'a height in px fails with the size message',
    { 'index.html': page('', '<div data-composition-id="intro" data-width="1920" data-height="1080px" data-duration="4"></div>') },
    { error: 'The root element "intro" needs data-width and data-height in pixels.' },
  ],
  [
    'a missing width is checked before the duration',
    { 'index.html': page('', "<main data-composition-id='m' data-height='9'></main>") },
    { error: 'The root element "m" needs data-width and data-height in pixels.' },
  ],
  [
    'the root is searched after inlining, so markup text in a head script comes first',
    { 'index.html': page('<script src="a.js"></script>'), 'a.js': 'const t = \'<p data-composition-id="fake">\';' },
    { error: 'The root element "fake" needs data-width and data-height in pixels.' },
  ],
];

describe('assembleComposition', () => {
  it.each(rows)('%s', (_name, files, expected) => {
    const result = assembleComposition(files, null);
    if ('error' in expected) expect(result).toEqual({ ok: false, error: expected.error, missingIndex: false });
    else expect(result).toMatchObject({ ok: true, document: expected.document });
  });

  it('reads the video description from the root tag', () => {
    const files = { 'index.html': '<div data-composition-id="c" data-width=" 1080 " data-height="1920" data-duration="12.5">' };
    expect(assembleComposition(files, null)).toEqual({
      ok: true,
      document: files['index.html'],
      id: 'c',
      width: 1080,
      height: 1920,
      duration: 12.5,
    });
  });

  it('fails without index.html and says so', () => {
    expect(assembleComposition({ 'main.html': ROOT }, BASE)).toMatchObject({ ok: false, missingIndex: true });
  });
});

describe('base address', () => {
  it.each([
    [
      'after the first head start tag, not a header',
      `<html><header></header><head lang="en"><title>t</title></head>${ROOT}`,
      `<html><header></header><head lang="en"><base href="${BASE}"><title>t</title></head>${ROOT}`,
    ],
    [
      'two base elements and no head: both removed, one at the very beginning',
      `<base href="x/"><BASE target="_top">${ROOT}`,
      `<base href="${BASE}">${ROOT}`,
    ],
  ])('%s', (_name, html, document) => {
    expect(assembleComposition({ 'index.html': html }, BASE)).toMatchObject({ ok: true, document });
  });

  it('writes double quotes as &quot; and takes "$" literally', () => {
    const base = 'http://127.0.0.1:5/s"e$&t/assets/p/';
    const result = assembleComposition({ 'index.html': `<head>${ROOT}` }, base);
    expect(result).toMatchObject({ document: `<head><base href="http://127.0.0.1:5/s&quot;e$&t/assets/p/">${ROOT}` });
  });
});

// Builds the one self-contained document the preview frame plays from the project's text files:
// local scripts and stylesheets written inline, remote ones refused (the preview has no
// network), the root element's size and duration read, and a base address that points the
// composition's media at the project folder.

// The project's html, css and js files by relative path ("/"-separated).
export type ProjectFiles = Record<string, string>;

export interface VideoDescription {
  id: string;
  width: number;
  height: number;
  duration: number;
}

export type AssemblyResult = ({ ok: true; document: string } & VideoDescription) | { ok: false; error: string; missingIndex: boolean };

const PAGE = 'index.html';

const hasFile = (files: ProjectFiles, key: string) => Object.prototype.hasOwnProperty.call(files, key);

// Letters and "://", or "//", or a lower-case "data:" at the start.
function isRemote(address: string): boolean {
  return /^[a-z]+:\/\//i.test(address) || address.startsWith('//') || address.startsWith('data:');
}

// "//..." or "http(s)://..." naming gsap after the "//": the runtime page carries GSAP itself.
function isRemoteGsap(address: string): boolean {
  return /^(?:https?:)?\/\/.*gsap/i.test(address);
}

// The project file key an address names: trimmed, every leading "./" and "/" removed.
function fileKey(address: string): string {
  return address.trim().replace(/^(?:\.\/|\/)+/, '');
}

// "</script" and "</style" inside inlined text would end the element early.
function escapeClosing(text: string, tag: 'script' | 'style'): string {
  const re = tag === 'script' ? /<\/script/gi : /<\/style/gi;
  return text.replace(re, (m) => `<\\/${m.slice(2)}`);
}

// A script element with a quoted source and nothing but white space inside. The source
// attribute takes the white space before it, so the other attributes stay as written.
const SCRIPT_WITH_SRC = /<script((?:\s[^>]*?)?)\ssrc\s*=\s*["']([^"']+)["']([^>]*)>\s*<\/script\s*>/gi;
const LINK_WITH_HREF = /<link((?:\s[^>]*?)?)\shref\s*=\s*["']([^"']+)["']([^>]*)>/gi;
const STYLESHEET_REL = /\srel\s*=\s*["']?stylesheet/i;

function inlineScripts(html: string, files: ProjectFiles, messages: string[]): string {
  return html.replace(SCRIPT_WITH_SRC, (_element, before: string, src: string, after: string) => {
    if (isRemoteGsap(src)) return '';
    if (isRemote(src)) {
      messages.push(`${src} cannot load: the preview has no network. GSAP is already included.`);
      return '';
    }
    const key = fileKey(src);
    if (!hasFile(files, key)) {
      messages.push(`${src} is linked from ${PAGE} but does not exist.`);
      return '';
    }
    const attributes = (before + after).trimEnd();
    return `<script${attributes}>${escapeClosing(files[key], 'script')}</script>`;
  });
}

function inlineStylesheets(html: string, files: ProjectFiles, messages: string[]): string {
  return html.replace(LINK_WITH_HREF, (element: string, _before: string, href: string) => {
    if (!STYLESHEET_REL.test(element)) return element;
    if (isRemote(href)) {
      messages.push(`${href} cannot load: the preview has no network. Use system fonts and local CSS.`);
      return '';
    }
    const key = fileKey(href);
    if (!hasFile(files, key)) {
      messages.push(`${href} is linked from ${PAGE} but does not exist.`);
      return '';
    }
    return `<style>${escapeClosing(files[key], 'style')}</style>`;
  });
}

// A quoted attribute's value in a start tag's text, or null.
function attribute(tag: string, name: string): string | null {
  const re = new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`, 'i');
  const m = re.exec(tag);
  if (!m) return null;
  return m[1] ?? m[2] ?? null;
}

// A positive finite number written as the whole value, or null.
function positiveNumber(value: string | null): number | null {
  if (value === null || value.trim() === '') return null;
  const n = Number(value.trim());
  return Number.isFinite(n) && n > 0 ? n : null;
}

interface RootTag {
  id: string;
  tag: string;
}

function findRoot(html: string): RootTag | null {
  const startTag = /<[a-z][^\s>]*(?:\s[^>]*)?>/gi;
  for (const m of html.matchAll(startTag)) {
    const id = attribute(m[0], 'data-composition-id');
    if (id) return { id, tag: m[0] };
  }
  return null;
}

const HEAD_START = /<head\b[^>]*>/i;

function placeBase(html: string, assetsBase: string): string {
  const withoutBase = html.replace(/<base\b[^>]*>/gi, '');
  const base = `<base href="${assetsBase.replace(/"/g, '&quot;')}">`;
  const head = HEAD_START.exec(withoutBase);
  if (!head) return base + withoutBase;
  const at = head.index + head[0].length;
  return withoutBase.slice(0, at) + base + withoutBase.slice(at);
}

export function assembleComposition(files: ProjectFiles, assetsBase: string | null): AssemblyResult {
  if (!hasFile(files, PAGE)) return { ok: false, error: `${PAGE} does not exist.`, missingIndex: true };

  const scriptMessages: string[] = [];
  const styleMessages: string[] = [];
  let html = inlineScripts(files[PAGE], files, scriptMessages);
  html = inlineStylesheets(html, files, styleMessages);
  const messages = [...scriptMessages, ...styleMessages];
  if (messages.length > 0) return { ok: false, error: messages.join('\n'), missingIndex: false };

  const root = findRoot(html);
  if (!root) {
    return { ok: false, error: 'No element has data-composition-id. The root element needs one.', missingIndex: false };
  }
  const width = positiveNumber(attribute(root.tag, 'data-width'));
  const height = positiveNumber(attribute(root.tag, 'data-height'));
  if (width === null || height === null) {
    return {
      ok: false,
      error: `The root element "${root.id}" needs data-width and data-height in pixels.`,
      missingIndex: false,
    };
  }
  const duration = positiveNumber(attribute(root.tag, 'data-duration'));
  if (duration === null) {
    return { ok: false, error: `The root element "${root.id}" needs data-duration in seconds.`, missingIndex: false };
  }

  if (assetsBase !== null) html = placeBase(html, assetsBase);
  return { ok: true, document: html, id: root.id, width, height, duration };
}

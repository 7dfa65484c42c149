// Prepares a composition document for the player: a whole-module Three.js import becomes the
// global the runtime page injects, and the reporter, GSAP, Three.js (when used) and the
// HyperFrames runtime are written in as inline scripts at the top of the head.

// The library texts the runtime page carries. `reporter` is the reporter script already made
// for this load.
export interface InjectedScripts {
  reporter: string;
  gsap: string;
  three: string;
  runtime: string;
}

const THREE_IMPORT = /import\s*\*\s*as\s+THREE\s+from\s*(?:"[^"]*three[^"]*"|'[^']*three[^']*');?/g;
const THREE_GLOBAL = 'const THREE = window.THREE;';

export function replaceThreeImports(html: string): { html: string; usesThree: boolean } {
  const out = html.replace(THREE_IMPORT, () => THREE_GLOBAL);
  return { html: out, usesThree: out.includes(THREE_GLOBAL) };
}

export function inlineScript(text: string): string {
  return `<script>${text.replace(/<\/script/gi, (m) => `<\\/${m.slice(2)}`)}</script>`;
}

export function prepareDocument(html: string, scripts: InjectedScripts): string {
  const { html: doc, usesThree } = replaceThreeImports(html);
  const texts = [scripts.reporter, scripts.gsap];
  if (usesThree) texts.push(scripts.three);
  texts.push(scripts.runtime);
  const injected = texts.map(inlineScript).join('');

  const head = /<head\b[^>]*>/i.exec(doc);
  if (head) {
    const at = head.index + head[0].length;
    return doc.slice(0, at) + injected + doc.slice(at);
  }
  const root = /<html\b[^>]*>/i.exec(doc);
  if (root) {
    const at = root.index + root[0].length;
    return `${doc.slice(0, at)}<head>${injected}</head>${doc.slice(at)}`;
  }
  return `<!doctype html><html><head>${injected}</head><body>${doc}</body></html>`;
}

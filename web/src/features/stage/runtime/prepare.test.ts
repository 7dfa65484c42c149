// Preparing a composition: where the library scripts go, "</script" escaping, and the
// Three.js import.
import { describe, expect, it } from 'vitest';
import { inlineScript, prepareDocument, replaceThreeImports } from './prepare';

const libs = { reporter: 'R', gsap: 'G', three: 'T', runtime: 'H' };
const plain = '<script>R</script><script>G</script><script>H</script>';
const withThree = '<script>R</script><script>G</script><script>T</script><script>H</script>';

describe('prepareDocument', () => {
  it.each([
    [
      'after the first head start tag, in any case',
      '<HTML><HEAD data-x="1"><title>a</title></HEAD></HTML>',
      `<HTML><HEAD data-x="1">${plain}<title>a</title></HEAD></HTML>`,
    ],
    [
      'a header element is not a head',
      '<html><body><header>h</header><head></head></body></html>',
      `<html><body><header>h</header><head>${plain}</head></body></html>`,
    ],
    [
      'a head element is made after the html tag when there is none',
      '<html lang="en"><body>x</body></html>',
      `<html lang="en"><head>${plain}</head><body>x</body></html>`,
    ],
    [
      'a document without head and html is wrapped',
      '<div id="c">x</div>',
      `<!doctype html><html><head>${plain}</head><body><div id="c">x</div></body></html>`,
    ],
    ['"$" in the document is taken literally', '<head></head>$&$1', `<head>${plain}</head>$&$1`],
  ])('%s', (_name, html, expected) => {
    expect(prepareDocument(html, libs)).toBe(expected);
  });

  it('injects Three.js before the runtime only when the composition imports it', () => {
    const html =
      '<head></head><script type="module">import * as THREE from "https://cdn.example/three@0.160/build/three.module.js";\nnew THREE.Scene();</script>';
    expect(prepareDocument(html, libs)).toBe(
      `<head>${withThree}</head><script type="module">const THREE = window.THREE;\nnew THREE.Scene();</script>`,
    );
  });

  it('escapes "</script" in every injected text, in any case', () => {
    const out = prepareDocument('<head></head>', { ...libs, gsap: 'a("</script>");b("</ScRiPt")' });
    expect(out).toBe('<head><script>R</script><script>a("<\\/script>");b("<\\/ScRiPt")</script><script>H</script></head>');
  });
});

describe('replaceThreeImports', () => {
  it.each([
    ["import * as THREE from 'three';", 'const THREE = window.THREE;', true],
    ['import*as THREE from"three"', 'const THREE = window.THREE;', true],
    ['import * as THREE from "./vendor/three.module.js"\nx', 'const THREE = window.THREE;\nx', true],
    // Letter case exactly so: another name or spelling stays, and the import then fails.
    ["import * as Three from 'three';", "import * as Three from 'three';", false],
    ["import * as THREE from 'THREE';", "import * as THREE from 'THREE';", false],
    ["import { Scene } from 'three';", "import { Scene } from 'three';", false],
  ])('%s', (input, output, usesThree) => {
    expect(replaceThreeImports(input)).toEqual({ html: output, usesThree });
  });
});

describe('inlineScript', () => {
  it('leaves other text alone', () => {
    expect(inlineScript('if (a</b) {}')).toBe('<script>if (a</b) {}</script>');
  });
});

// The built-in templates as the preview receives them: each template folder gathered into the
// file map the application hands the page for a project (its .html, .css and .js files up to
// four folders deep), assembled with the page's own assembly and prepared as the runtime page
// prepares every composition. None may give the user a message.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { describe, expect, it } from 'vitest';
import { assembleComposition, type ProjectFiles } from './assemble';
import { replaceThreeImports } from './runtime/prepare';

const TEMPLATES = join(__dirname, '..', '..', '..', '..', 'templates');
const PROJECT_ID = '3f0c9a52-8d1e-4b7a-9c55-0e6f2d1b7a40';
// The shape of the base address the stage gives: the loopback preview route to the project.
const BASE = `http://127.0.0.1:40123/${'ab'.repeat(32)}/assets/${PROJECT_ID}/`;

// The folders the application leaves out of a project's file map, and its limits.
const SKIPPED = new Set(['.git', 'renders', '.glimmerdeck', '.hyperframes', 'node_modules']);
const MAX_BYTES = 2_000_000;
const MAX_DEPTH = 4;

function isCompositionName(name: string): boolean {
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return false;
  return ['js', 'css', 'html'].includes(name.slice(dot + 1).toLowerCase());
}

function projectFiles(folder: string): ProjectFiles {
  const files: ProjectFiles = {};
  const decoder = new TextDecoder('utf-8', { fatal: true });
  const walk = (dir: string, depth: number) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) {
        if (!SKIPPED.has(entry.name) && depth + 1 <= MAX_DEPTH) walk(path, depth + 1);
        continue;
      }
      if (!entry.isFile() || !isCompositionName(entry.name) || statSync(path).size > MAX_BYTES) continue;
      files[relative(folder, path).split(sep).join('/')] = decoder.decode(readFileSync(path));
    }
  };
  walk(folder, 0);
  return files;
}

// The gallery's nine, in order, with the duration each root element must declare.
const table: [id: string, duration: number][] = [
  ['demodex', 52.85],
  ['outspend', 121.6],
  ['hundred-users', 13],
  ['app-stores', 5.667],
  ['three-paths', 12.5],
  ['space-pullback', 5.333],
  ['jury-trial', 2.933],
  ['world-idea', 6.5],
  ['every-rep', 15],
];

describe('the built-in templates in the preview', () => {
  it('are the nine folders of the templates directory', () => {
    const folders = readdirSync(TEMPLATES, { withFileTypes: true })
      .filter((e) => e.isDirectory() && e.name !== 'licenses')
      .map((e) => e.name)
      .sort();
    expect(folders).toEqual(table.map(([id]) => id).sort());
  });

  it.each(table)('%s assembles without a message', (id, duration) => {
    const files = projectFiles(join(TEMPLATES, id));
    const result = assembleComposition(files, BASE);
    expect(result.ok ? null : result.error).toBeNull();
    if (!result.ok) return;
    expect({ id: result.id, width: result.width, height: result.height, duration: result.duration }).toEqual({
      id: 'main',
      width: 1080,
      height: 1920,
      duration,
    });
    const doc = result.document;
    expect(doc).toContain('id="root"');
    // Every local script and stylesheet was written in; the base address leads the head.
    expect(doc).not.toMatch(/<script[^>]*\ssrc\s*=/i);
    expect(doc).not.toMatch(/<link[^>]*rel\s*=\s*["']?stylesheet/i);
    expect(doc).toMatch(new RegExp(`<head[^>]*><base href="${BASE}">`));
    // GSAP comes from the template's own copy.
    expect(doc).toContain(files['gsap.min.js'].slice(0, 200));
    // After the runtime page's preparation no module import is left to resolve: the
    // Three.js import of a 3D template becomes the runtime page's own copy.
    const prepared = replaceThreeImports(doc);
    expect(prepared.html).not.toMatch(/\bimport\s*(?:[\w*{][^;]*?\bfrom\s*)?["'][^"']+["']/);
    expect(prepared.usesThree).toBe(files['motion.js'].includes('three.module.min.js'));
  });
});

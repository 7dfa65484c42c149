// Builds runtime.html: one self-contained document with the page skeleton and one inline
// script holding the player, the linter, the glue and the library texts. Nothing in it loads
// from the network.
//   node build.mjs <output file>
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] ?? join(here, 'dist', 'runtime.html'));
const require = createRequire(import.meta.url);
const packageDir = (name) => dirname(require.resolve(`${name}/package.json`));
const TARGET = 'safari16';

// The library files as the packages ship them. The player and the runtime come from the same
// release, so the player finds the runtime it expects already in the document.
const hyperframes = packageDir('hyperframes');
const files = {
  player: join(hyperframes, 'dist', 'hyperframes-player.global.js'),
  runtime: join(hyperframes, 'dist', 'hyperframe.runtime.iife.js'),
  gsap: join(packageDir('gsap'), 'dist', 'gsap.min.js'),
};

// Three.js ships no script build that defines a global, so one is bundled here.
async function threeGlobal() {
  const result = await esbuild.build({
    stdin: { contents: "import * as THREE from 'three';\nwindow.THREE = THREE;\n", resolveDir: here },
    bundle: true,
    format: 'iife',
    minify: true,
    target: TARGET,
    write: false,
    logLevel: 'warning',
  });
  return result.outputFiles[0].text;
}

const libraries = {
  gsap: readFileSync(files.gsap, 'utf8'),
  three: await threeGlobal(),
  runtime: readFileSync(files.runtime, 'utf8'),
};
// The player adds a runtime script from the network unless the document already holds one;
// it recognises the runtime by this assignment.
if (!/__hyperframes\s*=/.test(libraries.runtime)) {
  console.error('build: the HyperFrames runtime does not define __hyperframes; the player would fetch its own');
  process.exit(1);
}

const virtualModules = {
  name: 'glimmerdeck-virtual',
  setup(build) {
    build.onResolve({ filter: /^glimmerdeck:/ }, (args) => ({ path: args.path, namespace: 'glimmerdeck' }));
    build.onLoad({ filter: /.*/, namespace: 'glimmerdeck' }, (args) => {
      if (args.path === 'glimmerdeck:player') return { contents: readFileSync(files.player, 'utf8'), loader: 'js' };
      if (args.path === 'glimmerdeck:libraries') {
        const lines = Object.entries(libraries).map(([k, v]) => `export const ${k} = ${JSON.stringify(v)};`);
        return { contents: lines.join('\n'), loader: 'js' };
      }
      return null;
    });
  },
};

// The linter's parsers name a few Node built-ins on paths a browser never takes (recast asks
// "os" for the line ending only outside a browser); they resolve to an empty module.
const NODE_BUILTINS = /^(?:node:)?(?:os|fs|path|url|util)$/;
const emptyBuiltins = {
  name: 'glimmerdeck-empty-builtins',
  setup(build) {
    build.onResolve({ filter: NODE_BUILTINS }, (args) => ({ path: args.path, namespace: 'empty' }));
    build.onLoad({ filter: /.*/, namespace: 'empty' }, () => ({ contents: 'module.exports = {};', loader: 'js' }));
  },
};

const bundle = await esbuild.build({
  entryPoints: [join(here, 'src', 'main.js')],
  bundle: true,
  format: 'iife',
  platform: 'browser',
  minify: true,
  target: TARGET,
  legalComments: 'none',
  write: false,
  logLevel: 'warning',
  plugins: [virtualModules, emptyBuiltins],
});
// An inline script ends at the first "</script", which esbuild already writes as "<\/script";
// a "<!--" followed by "<script" would make the parser look past that end. Every "<!--" the
// libraries carry sits in a string, template or regular expression, where "\x3C" means "<".
// Both texts are parsed again to prove it: they must print the same program.
const bundled = bundle.outputFiles[0].text;
const script = bundled.replaceAll('<!--', '\\x3C!--');
const reprint = async (code) =>
  (await esbuild.transform(code, { loader: 'js', minify: false, legalComments: 'none' })).code.replaceAll('\\x3C!--', '<!--');
if ((await reprint(bundled)) !== (await reprint(script))) {
  console.error('build: a "<!--" in the runtime script is not inside a literal; it cannot be escaped');
  process.exit(1);
}
for (const [what, re] of [
  ['</script', /<\/script/i],
  ['<!--', /<!--/],
]) {
  if (re.test(script)) {
    console.error(`build: the runtime script still contains ${what}, which would break the inline script`);
    process.exit(1);
  }
}

// The same policy the preview scheme sends as a header; the header names the loopback media
// origin exactly, which this copy admits on any port (the stricter header narrows it). The
// scheme's http form, http://gdpreview.localhost, is not a source: this web view serves the
// scheme as itself, and that name resolves to port 80 of this computer.
const LOOPBACK = 'http://127.0.0.1:*';
const CSP = [
  "default-src 'none'",
  "script-src 'unsafe-inline' 'unsafe-eval'",
  "style-src 'unsafe-inline'",
  `img-src data: blob: gdpreview: ${LOOPBACK}`,
  `media-src data: blob: gdpreview: ${LOOPBACK}`,
  `font-src data: gdpreview: ${LOOPBACK}`,
].join('; ');

const html = [
  '<!doctype html>',
  '<html lang="en">',
  '<head>',
  '<meta charset="utf-8">',
  `<meta http-equiv="Content-Security-Policy" content="${CSP}">`,
  '<meta name="viewport" content="width=device-width, initial-scale=1">',
  '<title>Glimmerdeck preview</title>',
  '<style>html,body,#root{margin:0;width:100%;height:100%;overflow:hidden;background:#000}</style>',
  '</head>',
  '<body><div id="root"></div>',
  `<script>${script}</script>`,
  '</body>',
  '</html>',
  '',
].join('\n');

mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, html);
console.log(`build: ${out} (${html.length} bytes)`);

// Builds runtime.html, the page skeleton, and beside it runtime.js, the one script holding the
// player, the linter, the glue and the library texts, which the skeleton names with a version
// key made from its content. Nothing in them loads from the network.
//
// The script is a file of its own so that the web view keeps one copy of it for every preview
// frame: each project plays in a fresh runtime document, and an inline script of 3 MB would be
// fetched, kept and parsed once per document. The version key in its address changes with its
// content, so a frame never runs a copy cached from another build.
//   node build.mjs <output file>
import { createHash } from 'node:crypto';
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
// Served as a file of its own, the script's text is never read by the HTML parser.
const script = bundle.outputFiles[0].text;

// The same policy the preview scheme sends as a header; the header names the loopback media
// origin exactly, which this copy admits on any port (the stricter header narrows it). The
// scheme's http form, http://gdpreview.localhost, is not a source: this web view serves the
// scheme as itself, and that name resolves to port 80 of this computer. Of the scheme, scripts
// may come only from the runtime's own script.
const LOOPBACK = 'http://127.0.0.1:*';
const SCRIPT_NAME = 'runtime.js';
const CSP = [
  "default-src 'none'",
  `script-src 'unsafe-inline' 'unsafe-eval' gdpreview://localhost/${SCRIPT_NAME}`,
  "style-src 'unsafe-inline'",
  `img-src data: blob: gdpreview: ${LOOPBACK}`,
  `media-src data: blob: gdpreview: ${LOOPBACK}`,
  `font-src data: gdpreview: ${LOOPBACK}`,
].join('; ');

const version = createHash('sha256').update(script).digest('hex').slice(0, 16);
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
  `<script src="${SCRIPT_NAME}?v=${version}"></script>`,
  '</body>',
  '</html>',
  '',
].join('\n');

mkdirSync(dirname(out), { recursive: true });
const scriptOut = join(dirname(out), SCRIPT_NAME);
writeFileSync(scriptOut, script);
writeFileSync(out, html);
console.log(`build: ${out} (${html.length} bytes), ${scriptOut} (${script.length} bytes, version ${version})`);

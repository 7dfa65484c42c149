// Lint rules of the JavaScript outside the page's sources (web/ has its own): the templates'
// composition scripts and the bridge script injected into the web view run in a browser; the
// agent's helper tools, the build steps, the tests and the benchmarks run in Node. All of them get
// ESLint's recommended checks. scripts/check-js.sh runs it on the files it lists.
import { createRequire } from 'node:module';

// The packages are the page's (web/node_modules): the repository keeps one npm tree for its tools.
const require = createRequire(new URL('./web/package.json', import.meta.url));
const js = require('@eslint/js');
const globals = require('globals');

// The templates loaded with <script type="module">; the others are classic scripts.
const TEMPLATE_MODULES = ['app-stores', 'every-rep', 'jury-trial', 'world-idea'].map((name) => `templates/${name}/motion.js`);

// The drawing helper that a template's own script publishes on window for its motion.js.
const TEMPLATE_HELPERS = { 'every-rep': 'FieldScene', 'space-pullback': 'StickMan', 'world-idea': 'PhoneScreen' };

// The shell puts the media routes into the bridge script in place of this word before injecting
// it; for the lint it stands for an object of the same length, so that columns still match.
const MEDIA_PLACEHOLDER = '@GD_MEDIA@';
const bridgeScript = {
  meta: { name: 'bridge-script' },
  preprocess: (text) => [text.replace(MEDIA_PLACEHOLDER, '({' + ' '.repeat(MEDIA_PLACEHOLDER.length - 4) + '})')],
  postprocess: (messages) => messages.flat(),
};

export default [
  // The third-party libraries (GSAP, Three.js) as their makers ship them, installed packages,
  // build output, and the page's sources, which web/eslint.config.js covers.
  { ignores: ['**/*.min.js', '**/node_modules/', 'web/src/', 'web/dist/', 'web/runtime/dist/'] },
  js.configs.recommended,
  {
    files: ['templates/**/*.js'],
    languageOptions: {
      sourceType: 'script',
      // GSAP comes from its own <script> tag before the composition's.
      globals: { ...globals.browser, gsap: 'readonly' },
    },
  },
  ...Object.entries(TEMPLATE_HELPERS).map(([name, helper]) => ({
    files: [`templates/${name}/motion.js`],
    languageOptions: { globals: { [helper]: 'readonly' } },
  })),
  { files: TEMPLATE_MODULES, languageOptions: { sourceType: 'module' } },
  {
    files: ['src/shell/gtk/bridge_shim.js'],
    processor: bridgeScript,
    languageOptions: { sourceType: 'script', globals: globals.browser },
  },
  { files: ['web/runtime/src/**/*.js'], languageOptions: { globals: globals.browser } },
  { files: ['**/*.mjs'], languageOptions: { globals: globals.node } },
];

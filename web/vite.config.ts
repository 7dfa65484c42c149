// Builds the page into dist/, which the native build embeds. The files of public/ (the logos and
// the gallery's posters and clips) are served at the page's root.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import { hashTexts } from './src/features/stage/textHash';

// The GSAP copy the application writes into a project that has none: the first built-in
// template's (src/projects/templates.cpp), fingerprinted so that the preview knows that file
// for the application's own.
const appGsap = hashTexts([readFileSync(resolve(__dirname, '../templates/demodex/gsap.min.js'), 'utf8')]);

export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  // A test build of the application builds the page with GD_PAGE_TEST_HOOKS=1 (see
  // src/shell/gtk/CMakeLists.txt); any other build leaves the test-only code out of the bundle.
  define: {
    __GD_TEST_HOOKS__: JSON.stringify(process.env.GD_PAGE_TEST_HOOKS === '1'),
    __GD_GSAP_COPY__: JSON.stringify(appGsap),
  },
  publicDir: resolve(__dirname, 'public'),
  build: {
    target: 'safari16',
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: { index: resolve(__dirname, 'index.html') },
    },
  },
  // A test's time limit only guards against a hang: generous, and scaled by GD_TEST_TIME_SCALE
  // as every time limit of the tests.
  test: { environment: 'happy-dom', testTimeout: 30000 * (Number(process.env.GD_TEST_TIME_SCALE) || 1) },
});

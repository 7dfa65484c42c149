// Builds the page into dist/, which the native build embeds. The files of public/ (the logos and
// the gallery's posters and clips) are served at the page's root.
import { resolve } from 'node:path';
import { defineConfig } from 'vite';

export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  // A test build of the application builds the page with GD_PAGE_TEST_HOOKS=1 (see
  // src/shell/gtk/CMakeLists.txt); any other build leaves the test-only code out of the bundle.
  define: { __GD_TEST_HOOKS__: JSON.stringify(process.env.GD_PAGE_TEST_HOOKS === '1') },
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

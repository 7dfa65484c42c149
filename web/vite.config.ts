// Builds the page into dist/, which the native build embeds. The logos are served at the page's
// root from src/design/logos.
import { resolve } from 'node:path';
import { defineConfig } from 'vite';

export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  publicDir: resolve(__dirname, 'src/design/logos'),
  build: {
    target: 'safari16',
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: { index: resolve(__dirname, 'index.html') },
    },
  },
  test: { environment: 'happy-dom' },
});

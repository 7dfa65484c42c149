// Builds the page into dist/, which the native build embeds.
import { resolve } from 'node:path';
import { defineConfig } from 'vite';

export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    target: 'safari16',
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: { index: resolve(__dirname, 'index.html') },
    },
  },
  test: { environment: 'happy-dom' },
});

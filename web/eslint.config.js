// The page's lint rules: the Preact configuration (ESLint's recommended checks, the JSX rules
// that hold for Preact, the rules of hooks), typescript-eslint's recommended rules for the
// TypeScript, no import circle in src/ (type-only imports count too), and src/'s layers: a
// folder imports only from the folders after it in LAYERS (a feature may import another
// feature), and only tests import src/testing/. Tests themselves may import from any layer.
import preact from 'eslint-config-preact';
import { createNodeResolver, importX } from 'eslint-plugin-import-x';
import tseslint from 'typescript-eslint';

// The page's layers, top to bottom.
const LAYERS = ['app', 'features', 'store', 'design', 'i18n', 'bridge', 'storage'];
const layerZones = LAYERS.slice(1).map((layer, i) => ({
  target: `./src/${layer}`,
  from: LAYERS.slice(0, i + 1).map((above) => `./src/${above}`),
  message: `src/${layer}/ sits below ${LAYERS.slice(0, i + 1).join(', ')} and imports only from the layers under it.`,
}));
const TESTS = ['src/**/*.test.{ts,tsx}', 'src/testing/**'];

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/', 'runtime/'] },
  ...preact,
  ...tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { 'import-x': importX },
    settings: {
      // Files are followed by their TypeScript parse, and a path without extension finds its
      // .ts or .tsx file.
      'import-x/extensions': ['.ts', '.tsx', '.js'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx', '.js', '.json'] })],
    },
    rules: {
      'import-x/no-cycle': ['error', { includeTypes: true }],
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: TESTS,
    rules: {
      'import-x/no-restricted-paths': [
        'error',
        {
          basePath: import.meta.dirname,
          zones: [...layerZones, { target: './src', from: './src/testing', message: 'Only tests import src/testing/.' }],
        },
      ],
    },
  },
);

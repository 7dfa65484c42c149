// The page's lint rules: the Preact configuration (ESLint's recommended checks, the JSX rules
// that hold for Preact, the rules of hooks), typescript-eslint's recommended rules for the
// TypeScript, and no import circle in src/ (type-only imports count too).
import preact from 'eslint-config-preact';
import { createNodeResolver, importX } from 'eslint-plugin-import-x';
import tseslint from 'typescript-eslint';

export default tseslint.config({ ignores: ['dist/', 'node_modules/', 'runtime/'] }, ...preact, ...tseslint.configs.recommended, {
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
});

// Lint for the pages, their tests and the page build: ESLint's recommended rules plus the
// habits the code already keeps (single quotes, semicolons, no var, strict equality).
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['dist/**', 'node_modules/**'] },
  js.configs.recommended,
  {
    languageOptions: {
      ecmaVersion: 2025,
      sourceType: 'module',
      globals: { ...globals.browser, ...globals.node },
    },
    rules: {
      'no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none' }],
      'no-var': 'error',
      eqeqeq: ['error', 'always', { null: 'ignore' }],
      quotes: ['error', 'single', { avoidEscape: true, allowTemplateLiterals: true }],
      semi: ['error', 'always'],
    },
  },
  {
    // The host injects the bridge as a classic script after Qt's channel client, into an
    // engine of Chromium 102's age.
    files: ['bridge/host-bridge.js'],
    languageOptions: {
      ecmaVersion: 2021,
      sourceType: 'script',
      globals: { ...globals.browser, QWebChannel: 'readonly', qt: 'readonly' },
    },
  },
];

// The pages' static check (`npm run check`, part of `npm test`): ESLint's recommended rules
// over every script here, the React hooks rules over the main UI; a warning fails the check.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import { defineConfig } from 'eslint/config';
import globals from 'globals';

export default defineConfig([
  {
    files: ['**/*.{js,jsx}'],
    extends: [js.configs.recommended],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      parserOptions: { ecmaFeatures: { jsx: true } },
      globals: globals.browser,
    },
    // `const { url: _omit, ...rest } = item` leaves a key out.
    rules: { 'no-unused-vars': ['error', { ignoreRestSiblings: true, argsIgnorePattern: '^_' }] },
  },
  // What runs in Node: the builds, their settings and the tests.
  {
    files: ['*.js', '*/*.js', 'player/skin/**', '*/test/**'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  { files: ['main/src/**/*.{js,jsx}'], extends: [reactHooks.configs.flat.recommended] },
  // The shell's own scripts: the shell writes its values in for these before it runs them.
  {
    files: ['player/src/shell/**'],
    languageOptions: {
      globals: Object.fromEntries(['__AGENT_SHELL_LABEL__', '__AGENT_TRUSTED_ORIGINS__', '__AGENT_CHANNEL__',
        '__AGENT_MAX_CALL__', '__AGENT_OVERLONG__', '__AGENT_UPDATE_EVENT__'].map((name) => [name, 'readonly'])),
    },
  },
]);

import { defineConfig } from 'vitest/config';
import { defines } from 'agent-ui-shared/build-settings.config.js';

export default defineConfig({
  define: defines,
  test: { include: ['test/unit/**/*.test.js'], environment: 'node' },
});

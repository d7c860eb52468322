// Runs the piece map bench (kept beside the detail panel) with the page's own test settings.
// From ui/: npx vitest bench --run --config src/components/detail/__tests__/vitest.bench.config.ts
import { defineConfig, mergeConfig } from 'vitest/config';
import base from '../../../../vite.config';

export default mergeConfig(
  base,
  defineConfig({ test: { benchmark: { include: ['src/components/detail/__tests__/*.bench.tsx'] } } }),
);

import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { svelteTesting } from '@testing-library/svelte/vite';

// The build stamp of the page; a fixed SOURCE_DATE_EPOCH makes the build repeatable byte for byte.
function buildStamp() {
  const epoch = Number(process.env.SOURCE_DATE_EPOCH);
  return String(Number.isFinite(epoch) && epoch > 0 ? epoch * 1000 : Date.now());
}

function versionFile() {
  return {
    name: 'quellmark-version-file',
    apply: 'build',
    generateBundle() {
      this.emitFile({
        type: 'asset',
        fileName: '_app/version.json',
        source: JSON.stringify({ version: buildStamp() }),
      });
    },
  };
}

export default defineConfig({
  // Relative URLs: the native shell serves the built files from its own scheme at the root path.
  base: './',
  plugins: [svelte(), svelteTesting(), versionFile()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: '_app/immutable',
    // Every file is embedded as it is; inlining would only hide files from the lookup table.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
  },
  server: { port: 1420, strictPort: true, host: '127.0.0.1' },
  test: {
    environment: 'jsdom',
    include: ['test/unit/**/*.test.js'],
    setupFiles: ['test/setup.js'],
    // Dates in the unit tests are local; one fixed zone with daylight-saving changes keeps them repeatable.
    env: { TZ: 'Europe/Berlin' },
    // Views rendered in jsdom take seconds on a busy machine; a slow run is not a failing one.
    testTimeout: 20000,
  },
});

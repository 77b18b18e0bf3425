import { defineConfig } from "vitest/config";

// esbuild's automatic JSX runtime: no React plugin needed. The shell's content
// policy forbids inline scripts and eval, which Vite's production build honours.
export default defineConfig({
  base: "/",
  esbuild: { jsx: "automatic" },
  // The netlist dialect is half a megabyte of JSON: as one JSON.parse of a
  // string it is read several times faster than as an object literal.
  json: { stringify: true },
  // The product's web site is a build setting (VELMORA_WEBSITE); without one Help says so.
  define: { __VELMORA_WEBSITE__: JSON.stringify(process.env.VELMORA_WEBSITE ?? "") },
  build: {
    target: "es2022",
    outDir: process.env.VELMORA_UI_OUT ?? "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      // The icon package's "use client" lines only mean something to a
      // server-rendering bundler.
      onwarn(warning, warn) {
        if (warning.code !== "MODULE_LEVEL_DIRECTIVE") warn(warning);
      },
    },
  },
  test: {
    globals: true,
    environment: "jsdom",
    // CTest runs this beside the C++ suite on a loaded machine: a slow test is not a failing one.
    testTimeout: 30000,
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    setupFiles: ["src/testing/setup.ts"],
  },
});

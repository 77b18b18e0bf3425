import { defineConfig } from "vitest/config";

// The end-to-end files: Node's environment, one file per run (each starts its
// own driver and program), generous limits for a cold start under Xvfb.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});

import { defineConfig } from "vitest/config";

// The end-to-end files: Node's environment, one file per run (each starts its
// own driver and program), generous limits for a cold start under Xvfb.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    testTimeout: 120_000,
    // Starting the program and its driver is the slowest step on a loaded machine.
    hookTimeout: 300_000,
    fileParallelism: false,
  },
});

import { afterEach, beforeEach, expect, it, vi } from "vitest";

const sent = vi.hoisted(() => [] as { client: string; batch: { event: string; properties: Record<string, unknown>; set?: Record<string, unknown>; set_once?: Record<string, unknown> }[] }[]);
vi.mock("../host/shell", async (orig) => ({
  ...(await orig<typeof import("../host/shell")>()),
  inDesktop: () => true,
  invoke: async (cmd: string, args: (typeof sent)[number]) => {
    if (cmd === "usage_report") sent.push(args);
    return null;
  },
}));
vi.mock("../host/build", async (orig) => ({
  ...(await orig<typeof import("../host/build")>()),
  buildSettings: async () => ({ updates: false, analytics: true, analyticsUnderTest: false }),
}));

import { analyticsSettings, readCounters, resetAnalyticsForTests, startAnalytics, STATS_KEY, track } from "./analytics";

const events = () => sent.flatMap((r) => r.batch);
const settle = async () => {
  await vi.advanceTimersByTimeAsync(5000);
};

beforeEach(() => {
  vi.useFakeTimers();
  sent.length = 0;
  resetAnalyticsForTests();
});
afterEach(() => {
  analyticsSettings.reset();
  localStorage.removeItem(STATS_KEY);
  vi.useRealTimers();
});

it("sends and counts nothing while reporting is off", async () => {
  const stop = startAnalytics(() => () => {});
  track("file_opened", { ext: "asc" });
  await settle();
  expect(sent).toEqual([]);
  expect(readCounters().files_opened).toBe(0);
  stop();
});

it("reports the session with the profile once switched on, then only the events' own names and numbers", async () => {
  const stop = startAnalytics(() => () => {});
  await settle();
  analyticsSettings.set({ enabled: true });
  await settle();
  track("file_opened", { ext: "asc", path: "/home/ann/amp.asc" });
  track("file_saved", { ext: "/home/ann/x", save_as: true, library_copy: false });
  track("example_opened", { example: "my private design.asc" });
  track("simulation_run", { status: "ok", ok: true, analysis: "tran", errors: 0, source: "schematic", error_code: null });
  await settle();
  const all = events();
  expect(all.map((e) => e.event)).toEqual(["session_started", "file_opened", "file_saved", "example_opened", "simulation_run"]);
  expect(all[0].set).toMatchObject({ platform: "desktop", sessions: 1, theme: expect.any(String), recent_files: expect.any(Number) });
  expect(all[0].set_once).toMatchObject({ first_platform: "desktop" });
  expect(all[1].properties).toEqual({ ext: "asc", platform: "desktop", app_version: expect.any(String) });
  expect(all[2].properties).toEqual({ save_as: true, library_copy: false, platform: "desktop", app_version: expect.any(String) });
  expect(all[3].properties.example).toBeUndefined();
  expect(all[4].set).toMatchObject({ simulations: 1, simulations_ok: 1, simulations_tran: 1 });
  expect(JSON.stringify(sent)).not.toContain("/home/ann");
  expect(new Set(sent.map((r) => r.client)).size).toBe(1);

  // Switched off again: the client stays, nothing more is sent.
  analyticsSettings.set({ enabled: false });
  track("file_opened", { ext: "asc" });
  await settle();
  expect(events()).toHaveLength(all.length);
  stop();
});

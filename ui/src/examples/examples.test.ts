import { afterEach, describe, expect, it } from "vitest";
import { analyticsSettings, extOf, readCounters, STATS_KEY, track, trackCommand } from "../analytics/analytics";
import { EXAMPLES, exampleCategories, installedExamplesFolder } from "./gallery";

afterEach(() => {
  localStorage.removeItem(STATS_KEY);
  analyticsSettings.reset();
});

describe("examples", () => {
  it("carries the ten examples in order, with their categories", () => {
    expect(EXAMPLES.map((e) => e.file)).toEqual([
      "sync_buck_showcase.asc", "rc_lowpass_ac.asc", "lc_resonance.asc", "halfwave_rectifier.asc", "double_pulse_test.asc",
      "fullbridge_rectifier.asc", "divider_op.asc", "rc_step_sweep.asc", "counter_dac_rc.asc", "ce_amplifier.asc",
    ]);
    expect(EXAMPLES.every((e) => e.text.startsWith("Version 4\n"))).toBe(true);
    expect(exampleCategories()).toEqual(["Showcase", "Filters", "Power", "Basics", "Mixed signal", "Amplifiers"]);
    expect(EXAMPLES.filter((e) => e.category === "Power")).toHaveLength(3);
  });

  it("finds the examples folder beside an installed library", () => {
    expect(installedExamplesFolder("/opt/LTspice/lib/sym/")).toBe("/opt/LTspice/examples");
    expect(installedExamplesFolder("/opt/LTspice/lib")).toBe("/opt/LTspice/examples");
    expect(installedExamplesFolder("  ")).toBeNull();
  });
});

describe("usage counters", () => {
  it("counts nothing until switched on, then counts, and stops when switched off", () => {
    expect(track("file_opened", { ext: "asc" })).toEqual({});
    analyticsSettings.set({ enabled: true });
    const changed = track("simulation_run", { ok: true, analysis: "tran" });
    expect(changed).toMatchObject({ simulations: 1, simulations_ok: 1, simulations_tran: 1 });
    expect(readCounters()).toMatchObject({ simulations: 1 });
    analyticsSettings.set({ enabled: false });
    expect(track("file_opened", { ext: "asc" })).toEqual({});
    expect(readCounters().files_opened).toBe(0);
  });

  it("records a command once within two seconds and reads extensions", () => {
    analyticsSettings.set({ enabled: true });
    expect([trackCommand("sch.wire", 0), trackCommand("sch.wire", 1500), trackCommand("sch.wire", 3000), trackCommand("sch.wire", 5001)]).toEqual([true, false, false, true]);
    expect([extOf("Amp.ASC"), extOf("notes"), extOf("x.verylongext")]).toEqual(["asc", "", ""]);
  });
});

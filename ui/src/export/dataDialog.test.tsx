import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ModalHost } from "../dialogs/modal";
import { answerDialog, flush, mount, type Mounted } from "../testing/render";
import { WaveModel } from "../wave/model";
import { waveData } from "../wave/testData";
import { openDataDialog } from "./dataDialog";
import { dataCandidates, initialSelection, shownStepsLabel } from "./dataText";

const written: { path: string; text: string }[] = [];
let chosen: string | null = "/out/a.csv";
vi.mock("../host/host", () => ({
  saveDialog: vi.fn(async (o: { defaultPath: string }) => (chosen === "default" ? o.defaultPath : chosen)),
  writeFile: vi.fn(async (path: string, bytes: Uint8Array) => void written.push({ path, text: new TextDecoder().decode(bytes) })),
}));

const t = Float64Array.from([0, 1]);
const model = (runs = 1) =>
  new WaveModel(
    waveData({
      path: "/d/run.raw",
      variables: [{ name: "time", kind: "time" }, { name: "V(a)", kind: "voltage" }, { name: "v(A)", kind: "voltage" }, { name: "I(R1)", kind: "device_current" }],
      runs: Array.from({ length: runs }, (_, r) => ({ params: [["R", r + 1]] as [string, number][], points: 2, re: [t, t, t, t.map((v) => v + r)] })),
    }),
  );

describe("export data as text", () => {
  let host: Mounted;
  beforeEach(() => {
    host = mount(<ModalHost />);
    written.length = 0;
  });
  afterEach(() => host.unmount());

  it("lists the plotted columns first, then the other variables once regardless of case", () => {
    const m = model();
    m.addTraces(["I(R1)"]);
    const c = dataCandidates(m);
    expect(c.map((x) => [x.name, x.plotted])).toEqual([["I(R1)", true], ["V(a)", false]]);
    expect(initialSelection(c)).toEqual([3]);
    expect(initialSelection(dataCandidates(new WaveModel(waveData({ variables: [{ name: "time", kind: "time" }, { name: "x", kind: "voltage" }], runs: [] }))))).toEqual([1]);
  });

  it("names the first three shown steps", () => {
    const m = model(5);
    expect(shownStepsLabel(m)).toBe("Shown steps (R=1, R=2, R=3, …)");
  });

  it("writes the ticked columns of all steps with commas for .csv, and stays closed after", async () => {
    const m = model(3);
    m.addTraces(["I(R1)"]);
    chosen = "/out/a.csv";
    act(() => void openDataDialog(m, "/d/run.raw"));
    await flush();
    const count = () => document.querySelector(".de-count")?.textContent;
    expect(count()).toBe("1 selected · .csv uses commas, else tabs");
    await answerDialog("All");
    expect(count()).toMatch(/^2 selected/);
    const steps = document.querySelector<HTMLSelectElement>("select[aria-label=Steps]")!;
    act(() => {
      steps.value = "all";
      steps.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await answerDialog("Export…");
    await flush();
    expect(written).toHaveLength(1);
    const lines = written[0].text.split("\n");
    expect(lines[0]).toBe("time,I(R1),V(a)");
    expect(written[0].text.match(/^Step Information: /gm)).toHaveLength(3);
    expect(document.querySelector(".vm-dialog")).toBeNull();
  });

  it("disables Export with nothing ticked and suggests a .txt beside the data", async () => {
    const m = model();
    chosen = "default";
    act(() => void openDataDialog(m, "/d/run.raw"));
    await answerDialog("None");
    const exportButton = [...document.querySelectorAll<HTMLButtonElement>(".vm-dialog button")].find((b) => b.textContent === "Export…")!;
    expect(exportButton.disabled).toBe(true);
    await answerDialog("All");
    await answerDialog("Export…");
    await flush();
    expect(written[0].path).toBe("/d/run.txt");
    expect(written[0].text.split("\n")[0]).toBe("time\tV(a)\tI(R1)");
  });
});

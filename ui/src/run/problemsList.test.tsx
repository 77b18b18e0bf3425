import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act } from "react";
import { diagnosticsOf, problemCounts, registerDiagnosticRule, type Problem } from "../schematic/diagnostics";
import { SchematicDocument } from "../schematic/document";
import { workspace } from "../documents/workspace";
import { emptySchematic, schematicToDoc } from "../schematic/records";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { flush, key, mount, type Mounted } from "../testing/render";
import { keyStep, rowOffsets, rowsInBand, scrollToShow } from "../dialogs/virtualRows";
import { ProblemsPanel } from "./panels";

describe("the rows in a band of a list", () => {
  const offsets = rowOffsets([24, 20, 20, 20, 33, 20]);
  it.each([
    [0, 40, 0, [0, 2]],
    [30, 20, 0, [1, 3]],
    [30, 20, 1, [0, 4]],
    [100, 10, 0, [4, 5]],
    [500, 100, 2, [3, 6]],
  ] as const)("from %d, %d high, margin %d: rows %j", (top, height, margin, want) => {
    expect(rowsInBand(offsets, top, height, margin)).toEqual(want);
  });
  it("scrolls as little as shows a span", () => {
    expect(scrollToShow(100, 50, 120, 140)).toBe(100);
    expect(scrollToShow(100, 50, 80, 100)).toBe(80);
    expect(scrollToShow(100, 50, 160, 180)).toBe(130);
  });
  it.each([
    ["ArrowDown", 9, true, 9], ["ArrowUp", 0, true, 0], ["PageDown", 5, true, 8], ["PageUp", 2, true, 0],
    ["Home", 5, true, 0], ["End", 5, true, 9], ["Home", 5, false, null], ["End", 5, false, null], ["Enter", 5, true, null],
  ] as const)("%s from row %d of ten (Home and End %s) goes to %s", (k, at, ends, want) => {
    expect(keyStep(k, at, 10, 3, ends)).toBe(want);
    expect(keyStep(k, 0, 0, 3, ends)).toBeNull();
  });
});

describe("the problems panel of a sheet with thousands of problems", () => {
  let fake: FakeHost;
  let doc: SchematicDocument;
  let panel: Mounted;
  let off: () => void;
  let revealed: Problem[];
  const WARNINGS = 5000;

  beforeEach(async () => {
    fake = installFakeHost();
    const warnings = Array.from({ length: WARNINGS }, (_, i): Problem => ({ key: `w${i}`, kind: "unconnected-pin", severity: "warning", message: `X${i}: pin A isn't connected to anything`, ids: [`s${i}`], at: { x: i, y: 0 } }));
    const errors: Problem[] = [{ key: "e0", kind: "duplicate-name", severity: "error", message: "R1 is named twice", ids: [], at: null }];
    off = registerDiagnosticRule(() => [...warnings, ...errors], { symbolDocs: false });
    doc = new SchematicDocument(schematicToDoc(emptySchematic()).doc, "/p/big.asc");
    workspace.open(doc);
    const diag = diagnosticsOf(doc.session);
    revealed = [];
    diag.reveal = (p) => void revealed.push(p);
    // The panel is open before the checks have run: the list comes after it.
    panel = mount(<div className="scroller" style={{ overflowY: "auto" }}><ProblemsPanel /></div>);
    act(() => diag.runNow());
    await flush();
    // jsdom lays nothing out: the list moves up as its scroller scrolls.
    list().getBoundingClientRect = () => ({ top: -scroller().scrollTop }) as DOMRect;
  });
  afterEach(() => {
    panel.unmount();
    workspace.close(doc.id);
    off();
    fake.uninstall();
  });

  const scroller = () => panel.container.querySelector<HTMLElement>(".scroller")!;
  const list = () => panel.container.querySelector<HTMLElement>(".run-problems")!;
  const rows = () => [...list().querySelectorAll<HTMLElement>(".run-problem")];
  const messages = () => rows().map((r) => r.querySelector(".run-problem-msg")!.textContent);
  const scrollTo = async (y: number) => {
    scroller().scrollTop = y;
    act(() => void scroller().dispatchEvent(new Event("scroll")));
    await flush();
  };

  it("draws only the rows in view, under heads with the true counts, and scrolling brings others", async () => {
    const counts = problemCounts(diagnosticsOf(doc.session).problems());
    expect(counts.warning).toBe(WARNINGS);
    const heads = [...list().querySelectorAll(".run-group-head")].map((h) => h.textContent!.trim());
    expect(heads).toEqual(["Errors 1", `Warnings ${WARNINGS}`, ...(counts.info ? [`Notes ${counts.info}`] : [])]);
    expect(rows().length).toBeLessThan(60);
    expect(messages().slice(0, 3)).toEqual(["R1 is named twice", "X0: pin A isn't connected to anything", "X1: pin A isn't connected to anything"]);
    expect(rows()[1].title).toBe("Show in schematic");
    expect(rows()[0].classList.contains("static")).toBe(true);
    await scrollTo(20 * 3000);
    expect(rows().length).toBeLessThan(60);
    expect(messages()).toContain("X2998: pin A isn't connected to anything");
    expect(messages()).not.toContain("X0: pin A isn't connected to anything");
    const far = rows().find((r) => r.textContent!.startsWith("X3000:"))!;
    act(() => far.click());
    expect(revealed.map((p) => p.key)).toEqual(["w3000"]);
  });

  it("End moves to the last row and scrolls it into view; Home and the arrows move back", async () => {
    const first = rows()[1];
    act(() => first.focus());
    key(first, "End");
    await flush();
    const focused = () => document.activeElement as HTMLElement;
    const lastKey = diagnosticsOf(doc.session).problems().at(-1)!.key;
    expect(focused().dataset.line).toBe(lastKey);
    expect(scroller().scrollTop).toBeGreaterThan(20 * (WARNINGS - 40));
    expect(rows().length).toBeLessThan(60);
    key(focused(), "ArrowUp");
    await flush();
    expect(focused().textContent).not.toBe("");
    key(focused(), "Enter");
    expect(revealed.length).toBe(1);
    key(focused(), "Home");
    await flush();
    expect(focused().classList.contains("run-group-head")).toBe(true);
    expect(scroller().scrollTop).toBe(0);
  });

  it("collapsing a group keeps its count and draws none of its rows", async () => {
    const head = [...list().querySelectorAll<HTMLButtonElement>(".run-group-head")].find((h) => h.textContent!.trim().startsWith("Warnings"))!;
    act(() => head.click());
    await flush();
    expect(messages().some((m) => m!.startsWith("X0:"))).toBe(false);
    expect([...list().querySelectorAll(".run-group-head")].map((h) => h.textContent!.trim())).toContain(`Warnings ${WARNINGS}`);
  });
});

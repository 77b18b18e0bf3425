// What the waveform checks share: synthetic .raw files, a sheet of RC
// stages to run, the simulator, opening files through the dialog stand-in, adding traces, wheel turns and
// the viewer's inspection summary.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { inspect, KEY, press, shot, waitFor, type InspectedDoc } from "./helpers";
import { velmoraBinary } from "./launcher";
import type { Session } from "./webdriver";

export interface WaveSummary {
  traces: string[];
  columnRequests: number;
  loadedColumns: number;
  lastFrameMs: number;
  points: number;
  variables: number;
  panes: { x: [number, number]; axes: (string | null)[]; logic: number; lines: number; missing: string[] }[];
  cursors: (number | null)[];
  canUndo: boolean;
}

/** A transient .raw as the simulator writes it (time in doubles, the rest in singles). */
export function writeRaw(path: string, points: number, names: string[], value: (v: number, t: number) => number, dt = 1e-6): void {
  const vars = ["time", ...names];
  const header =
    `Title: * synthetic\nDate: Fri Dec 18 12:00:00 2026\nPlotname: Transient Analysis\nFlags: real forward\n` +
    `No. Variables: ${vars.length}\nNo. Points: ${points}\nOffset:    0.0000000000000000e+00\nCommand: Velmora\nVariables:\n` +
    vars.map((n, i) => `\t${i}\t${n}\t${i === 0 ? "time" : "voltage"}\n`).join("") +
    "Binary:\n";
  const head = Buffer.from(header, "utf16le");
  const rec = 8 + 4 * names.length;
  const body = Buffer.alloc(points * rec);
  for (let i = 0; i < points; i++) {
    const t = i * dt;
    const o = i * rec;
    body.writeDoubleLE(t, o);
    for (let v = 0; v < names.length; v++) body.writeFloatLE(value(v, t), o + 8 + 4 * v);
  }
  writeFileSync(path, Buffer.concat([head, body]));
}

export async function activeWave(session: Session): Promise<InspectedDoc & { summary: WaveSummary }> {
  const s = await inspect(session);
  const d = s?.docs.find((x) => x.id === s.active);
  if (!d || d.kind !== "waveform") throw new Error("no waveform document is active");
  return d as InspectedDoc & { summary: WaveSummary };
}

/** Opens a file the way a person does: Ctrl+O and the (stand-in) file chooser answering from the queue. */
export async function openFile(session: Session, file: string, answersFile: string, queue: unknown[]): Promise<void> {
  queue.push([file]);
  writeFileSync(answersFile, JSON.stringify(queue));
  // The chooser writes down every question; a key press lost while the
  // window was still taking the focus is pressed again.
  const asked = () => (existsSync(`${answersFile}.asked`) ? readFileSync(`${answersFile}.asked`, "utf8").split("\n").filter(Boolean).length : 0);
  const before = asked();
  for (let attempt = 0; attempt < 3 && asked() === before; attempt++) {
    await session.execute("document.activeElement && document.activeElement.blur && document.activeElement.blur();");
    await press(session, "o", KEY.control);
    await waitFor(() => asked() > before, "the file chooser", 5_000).catch(() => undefined);
  }
  await waitFor(async () => {
    const s = await inspect(session);
    return s?.docs.find((d) => d.id === s.active)?.path === file;
  }, `${file} to open`, 60_000);
  await waitFor(() => session.execute<boolean>("return !!document.querySelector('.wv-root canvas')"), "the plot");
}

/** Add Traces from the keyboard: the view's key, the names typed, Enter. */
export async function addTraces(session: Session, text: string): Promise<void> {
  await clickPlot(session);
  await press(session, "a");
  await waitFor(() => session.find(".wv-add-traces .wv-expr"), "the Add Traces dialog");
  // Typed through the page: the driver's key map turns "(" into "9" here.
  await session.execute(
    `const el = document.querySelector('.wv-add-traces .wv-expr');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[0]);
     el.dispatchEvent(new Event('input', { bubbles: true }));`,
    text,
  );
  await press(session, KEY.enter);
  try {
    await waitFor(async () => !(await session.execute<boolean>("return !!document.querySelector('.vm-dialog')")), "the dialog to close");
  } catch (e) {
    await shot(session, "wave-add-failed");
    throw e;
  }
  // A lazily opened file sends a trace's column (and its axis) after the dialog
  // closes: what the test does next reads them.
  await until(async () => {
    const s = (await activeWave(session)).summary;
    return s.loadedColumns > s.columnRequests ? true : null;
  }, "the traces' columns");
}

/** A click in the empty top-left corner of the first plot: the view takes the keyboard. */
export async function clickPlot(session: Session): Promise<void> {
  await session.execute("document.querySelector('.wv-root').focus();");
}

export function twoFrames(session: Session): Promise<unknown> {
  return session.executeAsync("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(1)));");
}

/** A wheel turn over the middle of the first plot (WebDriver has no wheel source here). */
export function wheel(session: Session, deltaY: number, at = 0.5): Promise<unknown> {
  return session.execute(
    `const c = document.querySelector('.wv-canvas'); const r = c.getBoundingClientRect();
     c.dispatchEvent(new WheelEvent('wheel', { deltaY: arguments[0], clientX: r.left + r.width * arguments[1], clientY: r.top + r.height / 2, bubbles: true, cancelable: true }));`,
    deltaY,
    at,
  );
}

/** Waits for a value that is not null. */
export async function until<T>(probe: () => Promise<T | null>, what: string, ms?: number): Promise<T> {
  return (await waitFor(probe, what, ms)) as T;
}

// The stages of rcStages, left to right: each one's wires, labels and
// grounds, and where its resistor and capacitor stand.
const RC_STAGES = [
  { wires: ["160 16 208 16", "208 16 288 16"], flags: ["160 80 0", "208 16 mid"], res: "176 0", cap: "144 16" },
  { wires: ["368 16 416 16"], flags: ["416 16 out", "400 80 0"], res: "384 0", cap: "384 16" },
  { wires: ["416 16 448 16", "528 16 576 16"], flags: ["576 16 out2", "560 80 0"], res: "544 0", cap: "544 16" },
];

/**
 * A sheet of a sine source (its SINE arguments `sine`) into `stages` RC
 * stages of 1k and `cap`, whose nets are mid, out and out2, run by the
 * directive `tran`.
 */
export function rcStages(stages: 2 | 3, sine: string, cap: string, tran: string): string {
  const used = RC_STAGES.slice(0, stages);
  const parts = used.flatMap((s, i) => [
    `SYMBOL res ${s.res} R90`,
    `SYMATTR InstName R${i + 1}`,
    "SYMATTR Value 1k",
    `SYMBOL cap ${s.cap} R0`,
    `SYMATTR InstName C${i + 1}`,
    `SYMATTR Value ${cap}`,
  ]);
  const lines = [
    "Version 4",
    "SHEET 1 880 680",
    "WIRE 0 16 80 16",
    ...used.flatMap((s) => s.wires.map((w) => `WIRE ${w}`)),
    "FLAG 0 96 0",
    ...used.flatMap((s) => s.flags.map((f) => `FLAG ${f}`)),
    "SYMBOL voltage 0 0 R0",
    "SYMATTR InstName V1",
    `SYMATTR Value SINE(${sine})`,
    ...parts,
    `TEXT 0 152 Left 2 !${tran}`,
  ];
  return lines.join("\n") + "\n";
}

export function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

export function ostrelBinary(): string {
  return join(dirname(velmoraBinary()), "ostrel");
}


// The trace and pane context menus of the waveform viewer.
import { type MenuEntry } from "../dialogs/popup";
import { fftCommand } from "./commands";
import { plotColours } from "./colours";
import { RADIXES, findDigitalTrace } from "./digital";
import { integrate } from "./measure";
import { openAxisDialog } from "./AxisDialog";
import { openExpressionEditor } from "./ExpressionDialog";
import { requestCrossProbe } from "./crossProbe";
import type { WaveModel } from "./model";
import { waveSettings } from "./settings";
import { keyHintText } from "./keyHints";
import { addPane, moveTrace, type Pane, type Trace } from "./viewState";

export function traceMenu(m: WaveModel, t: Trace): MenuEntry[] {
  const colours = plotColours(undefined, waveSettings());
  const found = m.state.panes.find((p) => p.traces.some((x) => x.id === t.id));
  const others = m.state.panes.filter((p) => p !== found);
  const paneName = (p: Pane) => {
    const n = m.state.panes.indexOf(p) + 1;
    const names = p.traces.slice(0, 2).map((x) => x.name).join(", ");
    return `Pane ${n} (${p.traces.length ? names + (p.traces.length > 2 ? ", …" : "") : "empty"})`;
  };
  const digital = findDigitalTrace(m.ds, 0, t.name);
  const attached = m.attachment(t.id);
  const entries: MenuEntry[] = [
    { label: "Edit Expression…", run: () => openExpressionEditor(m, t.id) },
    {
      label: "Colour",
      submenu: [
        ...Array.from({ length: 10 }, (_, i) => ({
          label: `Colour ${i + 1}`,
          checked: !t.rgb && t.color === i,
          icon: () => <span className="wv-menu-swatch" style={{ background: colours.trace(i) }} />,
          run: () => m.setTraceColor(t.id, i),
        })),
        { label: "Custom Colour…", run: () => openExpressionEditor(m, t.id, true) },
      ],
    },
    {
      label: "Attach Cursor",
      submenu: [
        { label: "1st", checked: attached === 0, run: () => m.attachCursor(t.id, 0) },
        { label: "2nd", checked: attached === 1, run: () => m.attachCursor(t.id, 1) },
        { label: "1st & 2nd", checked: attached === "both", run: () => m.attachCursor(t.id, "both") },
        { label: "None", enabled: attached !== "none", run: () => m.attachCursor(t.id, "none") },
      ],
    },
    {
      label: "Move to Pane",
      submenu: [
        ...others.map((p) => ({ label: paneName(p), run: () => m.moveTrace(t.id, p.id) })),
        { separator: true as const },
        { label: "New Pane Below", run: () => moveToNewPane(m, t.id, false) },
        { label: "Copy to New Pane", run: () => moveToNewPane(m, t.id, true) },
      ],
    },
  ];
  if (digital && digital.width > 1) {
    entries.push(
      {
        label: "Bus Values",
        submenu: RADIXES.map(([id, label]) => ({ label, checked: (t.radix ?? "hex") === id, run: () => m.setRadix(t.id, id) })),
      },
      { label: "Expand Bus Bits", enabled: digital.bits.length > 0, run: () => m.expandBus(t.id) },
    );
  }
  entries.push(
    { label: "Integrate (Average, RMS)", shortcut: keyHintText("Ctrl+Click"), run: () => m.setIntegration(t.id, integrate(m.cursorContext(), t.id)) },
    { label: "Highlight in Schematic", shortcut: keyHintText("Alt+Click"), run: () => requestCrossProbe(m, t.name) },
  );
  if (!m.ds.complex && m.ds.variables[0]?.kind === "time") entries.push({ label: "FFT of This Trace…", run: () => fftCommand(m, [t.id]) });
  entries.push({ separator: true }, { label: "Delete", run: () => m.removeTrace(t.id) });
  return entries;
}

function moveToNewPane(m: WaveModel, traceId: string, copy: boolean): void {
  const from = m.state.panes.find((p) => p.traces.some((t) => t.id === traceId));
  if (!from) return;
  const withPane = addPane({ ...m.state, activePane: from.id }, "below");
  m.commit(moveTrace(withPane, traceId, withPane.activePane, copy));
}

export function paneMenu(m: WaveModel, pane: Pane, x?: number): MenuEntry[] {
  const pm = m.paneModel(pane);
  const complexAxes = m.ds.complex && pm.xKind !== "nyquist";
  const transient = !m.ds.complex && m.ds.variables[0]?.kind === "time";
  const i = m.state.panes.indexOf(pane);
  const last = m.state.panes.length - 1;
  return [
    { command: "wave.addTrace" },
    { command: "wave.autorangeY", label: "Autorange Y" },
    {
      label: "Zoom",
      submenu: [
        { command: "wave.zoomFit" },
        { command: "wave.zoomArea" },
        { command: "wave.zoomBack" },
        { label: "Recenter Here", enabled: x !== undefined, run: () => x !== undefined && m.recenter(pane.id, x) },
        { label: "Autorange on Zoom", command: "wave.autorange" },
      ],
    },
    {
      label: "Panes",
      submenu: [
        { command: "wave.addPaneAbove" },
        { command: "wave.addPaneBelow" },
        { label: "Move Pane Up", enabled: i > 0, run: () => m.movePane(pane.id, -1) },
        { label: "Move Pane Down", enabled: i < last, run: () => m.movePane(pane.id, 1) },
        { label: "Delete Pane", enabled: last > 0 || pane.traces.length > 0, run: () => m.deletePane(pane.id) },
        { label: "Synchronize X Axes", checked: m.state.syncX, run: () => m.toggleSyncX() },
      ],
    },
    { label: "Grid", checked: m.state.grid, run: () => m.toggleGrid() },
    {
      label: "Axes",
      submenu: [
        { label: "Horizontal Axis…", run: () => openAxisDialog(m, pane.id, "x") },
        { label: complexAxes ? "Magnitude Axis…" : "Left Vertical Axis…", run: () => openAxisDialog(m, pane.id, 0) },
        { label: complexAxes ? "Phase Axis…" : "Right Vertical Axis…", enabled: complexAxes || !!pm.axes[1], run: () => openAxisDialog(m, pane.id, 1) },
        { label: "Logarithmic X", checked: m.xLog(), run: () => m.toggleLogX() },
      ],
    },
    {
      label: "Cursors",
      submenu: [
        { label: "Place Cursor", command: "wave.placeCursor" },
        { command: "wave.minMaxCursors" },
        { label: "Clear Cursors", command: "wave.clearCursors" },
        { command: "wave.labelCursor" },
      ],
    },
    {
      label: "Annotate",
      submenu: [
        { command: "wave.placeText" },
        { command: "wave.drawLine" },
        { command: "wave.drawArrow" },
        { command: "wave.drawBox" },
        { command: "wave.drawEllipse" },
        ...(m.ds.complex ? [{ label: "Gain/Phase Margins", command: "wave.margins" }] : []),
        ...(m.isStepped ? [{ label: "Annotate Steps", command: "wave.annotateSteps" }] : []),
      ],
    },
    ...(transient && m.hasTraces ? [{ label: "FFT…", run: () => fftCommand(m) }] : []),
    { label: "Delete Traces", run: () => m.setMode("delete") },
    {
      label: "Export",
      submenu: [
        { label: "Data as Text…", command: "wave.exportCsv" },
        { label: "Image (PNG)…", command: "wave.exportPng" },
        { label: "Image (SVG)…", command: "wave.exportSvg" },
        { label: "Copy Image", command: "wave.copyImage" },
        { label: "Save Plot Settings…", command: "wave.savePlt" },
      ],
    },
  ];
}

// What the narrow layout's tool bar and banner show for the active document
// and its editor's mode.
import type { Mode } from "../schematic/editor";
import { ValueStore } from "../settings/observable";

export const NARROW_QUERY = "(max-width: 640px), (max-height: 480px) and (pointer: coarse)";

export type NarrowSheet = null | { kind: "tools" } | { kind: "panel"; id: string } | { kind: "docs" };
export const narrowSheet = new ValueStore<NarrowSheet>(null);
export const narrowSplit = new ValueStore<"all" | "one">("all");

export interface NarrowTool {
  label: string;
  /** A command id, or an action of the shell: panels, more, parts, done. */
  command?: string;
  action?: "panels" | "more" | "parts" | "done" | "clear";
  primary?: boolean;
  on?: boolean;
}

export interface EditorState {
  prefix: "sch" | "sym";
  mode: Mode;
  label: string;
  selected: number;
}

export interface Banner {
  label: string;
  hint: string;
}

function hint(mode: Mode): string {
  switch (mode.kind) {
    case "wire":
      return mode.start ? "Tap to add a corner · double-tap to end the wire" : "Tap where the wire starts";
    case "place":
      return mode.spec.kind === "text" ? "Tap where it goes" : "Tap to place · tap again for another";
    case "move":
    case "drag":
    case "duplicate":
      return mode.float ? "Tap where it goes" : "Tap or drag over what to pick up";
    case "delete":
      return "Tap what to delete";
    case "draw":
      return mode.pts.length ? "Tap the next point" : "Tap the first point";
    case "zoomArea":
      return "Drag over the area to zoom to";
    default:
      return "";
  }
}

/** The tool bar and banner for a document kind (null: no document) and its editor. */
export function narrowTools(kind: string | null, editor: EditorState | null): { tools: NarrowTool[]; banner: Banner | null } {
  if (!kind) return { tools: [], banner: null };
  const tail: NarrowTool[] = [{ label: "Panels", action: "panels" }, { label: "More", action: "more" }];
  if (editor && editor.mode.kind !== "none") {
    const p = editor.prefix;
    const m = editor.mode;
    const floating = (m.kind === "move" || m.kind === "drag" || m.kind === "duplicate") && !!m.float;
    const tools: NarrowTool[] = floating || m.kind === "place" ? [{ label: "Rotate", command: `${p}.rotate` }, { label: "Mirror", command: `${p}.mirror` }] : [];
    tools.push({ label: "Done", action: "done", primary: true });
    return { tools, banner: { label: editor.label, hint: hint(m) } };
  }
  if (editor && editor.selected > 0) {
    const p = editor.prefix;
    return {
      tools: [
        { label: "Edit", command: `${p}.editSelection` },
        { label: "Rotate", command: `${p}.rotate` },
        { label: "Mirror", command: `${p}.mirror` },
        { label: "Copy", command: `${p}.duplicate` },
        { label: "Delete", command: `${p}.delete` },
        { label: "Done", action: "clear", primary: true },
      ],
      banner: null,
    };
  }
  switch (kind) {
    case "symbol":
      return { tools: [{ label: "Line", command: "sym.drawLine" }, { label: "Rect", command: "sym.drawRect" }, { label: "Pin", command: "sym.addPin" }, ...tail], banner: null };
    case "schematic":
      return {
        tools: [{ label: "Wire", command: "sch.wire", on: editor?.mode.kind === "wire" }, { label: "Parts", action: "parts" }, { label: "Ground", command: "sch.ground" }, { label: "Label", command: "sch.netname" }, ...tail],
        banner: null,
      };
    case "waveform":
      return { tools: [{ label: "Trace", command: "wave.addTrace" }, { label: "Fit", command: "wave.zoomFit" }, { label: "Back", command: "wave.zoomBack" }, { label: "Cursor", command: "wave.placeCursor" }, ...tail], banner: null };
    default:
      return { tools: tail, banner: null };
  }
}

/** The mode signature: when it changes, the tool bar is computed again. */
export function modeSignature(editor: EditorState | null): string {
  if (!editor) return "";
  const m = editor.mode;
  const floating = "float" in m && !!m.float;
  const started = (m.kind === "wire" && !!m.start) || (m.kind === "draw" && m.pts.length > 0);
  const placing = m.kind === "place" ? ("name" in m.spec ? m.spec.name : m.spec.kind) : "";
  return [m.kind, editor.label, floating, started, editor.selected, placing].join("|");
}

/** How far a sheet's head was dragged decides: more than 80 px closes it. */
export const SHEET_CLOSE_PX = 80;
export function sheetDragCloses(dy: number): boolean {
  return dy > SHEET_CLOSE_PX;
}

// The symbol editor's editing entry points: each opens its dialog and
// commits the answer as one undoable change.
import { notify } from "../dialogs/toasts";
import { WINDOW_ATTRS } from "../schematic/records";
import { bringToPointer } from "../schematic/flows";
import type { SymbolDocument } from "./document";
import { symbolDialogs } from "./document";
import {
  openAttributesDialog, openLineStyleDialog, openPinDialog, openPinOrderDialog, openShowAttributeDialog, openSymbolTextDialog, openWindowDialog,
} from "./dialogs";
import { applyAttributes, applyPinEdit, applyPinOrder, applyWindowEdit, freeWindows, highestOrder, pinsByOrder, windowLabel } from "./model";

export async function editPin(doc: SymbolDocument, id: string): Promise<void> {
  const rec = doc.record;
  const f = rec.flags.find((x) => x.id === id);
  if (!f) return;
  const pin = f.pin ?? { just: "LEFT", offset: 8, order: highestOrder(rec) + 1 };
  const r = await openPinDialog({ name: f.name, just: pin.just, offset: pin.offset, order: pin.order }, false);
  doc.session.focusCanvas?.();
  if (r) doc.session.commit(applyPinEdit(doc.record, id, r), "Edit pin");
}

export async function addPin(doc: SymbolDocument): Promise<void> {
  const prev = doc.edit.pendingPin ?? { just: "LEFT", offset: 8, order: 1 };
  const r = await openPinDialog({ name: "", just: prev.just, offset: prev.offset, order: highestOrder(doc.record) + 1 }, true);
  doc.session.focusCanvas?.();
  if (!r) return;
  doc.edit.pendingPin = { just: r.just, offset: r.offset, order: r.order };
  doc.session.editor.startPlaceFlag(r.name);
  bringToPointer(doc.session);
}

export async function editText(doc: SymbolDocument, id: string): Promise<void> {
  const t = doc.record.texts.find((x) => x.id === id);
  if (!t) return;
  if (t.window !== undefined) {
    const key = WINDOW_ATTRS[t.window] ?? null;
    let value = "";
    if (key) for (const a of doc.record.symbol?.attrs ?? []) if (a.key.toLowerCase() === key.toLowerCase()) value = a.value;
    const r = await openWindowDialog(t.window, key, { value, just: t.just, size: t.size });
    doc.session.focusCanvas?.();
    if (r) doc.session.commit(applyWindowEdit(doc.record, t, key ? r : { ...r, value }), "Edit attribute window");
    return;
  }
  const r = await openSymbolTextDialog({ text: t.text, just: t.just, size: t.size });
  doc.session.focusCanvas?.();
  if (!r) return;
  const rec = doc.record;
  if (!r.text.trim()) doc.session.commit({ ...rec, texts: rec.texts.filter((x) => x.id !== id) }, "Delete text");
  else doc.session.commit({ ...rec, texts: rec.texts.map((x) => (x.id === id ? { ...x, text: r.text, just: r.just, size: r.size } : x)) }, "Edit text");
}

export async function addText(doc: SymbolDocument): Promise<void> {
  const r = await openSymbolTextDialog({ text: "", just: "Left", size: 2 });
  doc.session.focusCanvas?.();
  if (!r || !r.text.trim()) return;
  doc.session.editor.startPlaceText(r.text, "comment", r.size, r.just);
  bringToPointer(doc.session);
}

export async function editAttributes(doc: SymbolDocument): Promise<void> {
  const r = await openAttributesDialog(doc.record, doc.path ? doc.symbolName : null, doc.folder);
  doc.session.focusCanvas?.();
  const rec = doc.record;
  if (!r || !rec.symbol) return;
  const part = applyAttributes(rec.symbol, r);
  if (part) doc.session.commit({ ...rec, symbol: part }, "Edit attributes");
}

export async function addAttributeWindow(doc: SymbolDocument): Promise<void> {
  const n = await openShowAttributeDialog((rare) => freeWindows(doc.record, rare));
  doc.session.focusCanvas?.();
  if (n === null) return;
  const label = windowLabel(n);
  doc.edit.pendingWindow = { id: n, label };
  doc.session.editor.startPlaceText(label, "comment", 2, "Left", { onEnd: () => (doc.edit.pendingWindow = null) });
  bringToPointer(doc.session);
}

export async function editPinOrder(doc: SymbolDocument): Promise<void> {
  const pins = pinsByOrder(doc.record);
  if (!pins.length) {
    notify("This symbol has no pins yet.", { kind: "info" });
    return;
  }
  const ids = await openPinOrderDialog(pins.map((p) => ({ id: p.id, name: p.name, x: p.x, y: p.y })));
  doc.session.focusCanvas?.();
  if (!ids) return;
  const next = applyPinOrder(doc.record, ids);
  if (next) doc.session.commit(next, "Pin order");
}

export async function chooseLineStyle(doc: SymbolDocument): Promise<void> {
  const selected = doc.session.editor.selectedSet();
  const shape = doc.record.shapes.find((g) => selected.has(g.id));
  const initial = shape ? { style: shape.style ?? 0, width: shape.width === "Wide" ? ("Wide" as const) : ("Normal" as const) } : doc.edit.lineStyle;
  const r = await openLineStyleDialog(initial);
  doc.session.focusCanvas?.();
  if (!r) return;
  doc.edit.lineStyle = r;
  if (shape) {
    const rec = doc.record;
    doc.session.commit({ ...rec, shapes: rec.shapes.map((g) => (g.id === shape.id ? { ...g, style: r.style || null, width: r.width } : g)) }, "Line style");
  }
}

/** Double-click and the property command reach the dialogs through these hooks. */
export function installSymbolDialogs(): void {
  symbolDialogs.editPin = (doc, id) => void editPin(doc, id);
  symbolDialogs.editText = (doc, id) => void editText(doc, id);
}

// The part dialogs and the part browser as a schematic sheet uses them.
import { fileExists } from "../host/host";
import { pushRecentPart } from "../settings/settings";
import { getAttr } from "../schematic/records";
import { blockSheetPath, documentHooks, placeSymbol } from "../schematic/flows";
import { allSchematicParts } from "../schematic/parts";
import type { SchematicSession } from "../schematic/session";
import { type AttrEdit, allAttributes, attributeWindowEditor, quickAttributes } from "./attrDialogs";
import { editComponent } from "./edit";
import { openPartBrowser } from "./PartBrowser";
import { sheetPartResults } from "./results";

export async function editSymbol(session: SchematicSession, id: string, all: boolean, winId?: number): Promise<void> {
  const inst = session.schematic().symbols.find((s) => s.id === id);
  if (!inst) return;
  const def = await session.symbols.load(inst.name);
  let base = inst;
  const dialog = all || winId !== undefined ? undefined : editComponent(inst, def, {
    sch: session.schematic(), schematicDir: session.sheetFolder() || null, all: true,
    blockSheet: () => blockSheetPath(session, id, fileExists),
    openSheet: () => session.hooksOpenBlock?.(id),
    openSymbol: def?.source && !def.source.startsWith("builtin:") ? () => documentHooks.openPath(def.source) : undefined,
    results: sheetPartResults(session, id),
  });
  if (dialog) {
    const r = await dialog;
    const now = session.schematic();
    const cur = now.symbols.find((s) => s.id === id);
    if (!r || !cur) {
      session.focusCanvas?.();
      return;
    }
    const next = { ...cur, attrs: r.attrs, windows: r.windows, ...(r.symbol ? { name: r.symbol } : {}) };
    const same = JSON.stringify([next.attrs, next.windows, next.name]) === JSON.stringify([cur.attrs, cur.windows, cur.name]);
    if (!same) session.commit({ ...now, symbols: now.symbols.map((s) => (s.id === id ? next : s)) }, "Edit " + (getAttr(next.attrs, "InstName") ?? next.name));
    if (!r.all) {
      session.focusCanvas?.();
      return;
    }
    base = next;
  }
  let handed: AttrEdit | null = null;
  let r = winId !== undefined && !all
    ? await attributeWindowEditor(base, def, winId)
    : all || winId !== undefined || dialog
    ? await allAttributes(base, def)
    : await quickAttributes(base, def, (e) => void (handed = e));
  if (!r && handed) r = await allAttributes(base, def, handed);
  session.focusCanvas?.();
  const now = session.schematic();
  const cur = now.symbols.find((s) => s.id === id);
  if (!r || !cur) return;
  if (JSON.stringify([r.attrs, r.windows]) === JSON.stringify([cur.attrs, cur.windows])) return;
  const edited = { ...cur, attrs: r.attrs, windows: r.windows };
  session.commit({ ...now, symbols: now.symbols.map((s) => (s.id === id ? edited : s)) }, "Edit " + (getAttr(cur.attrs, "InstName") ?? cur.name));
}

/** The part browser over the whole library; the chosen part follows the pointer. */
export async function browseParts(s: SchematicSession): Promise<void> {
  const name = await openPartBrowser(s.sheetFolder(), {
    symbolOf: (n) => s.symbols.load(n),
    parts: {
      load: () => allSchematicParts(s.schematic(), s.sheetFolder() || null),
      place: (symbol, attrs) => {
        pushRecentPart(symbol);
        void placeSymbol(s, symbol, attrs);
      },
    },
  });
  if (!name) return s.focusCanvas?.();
  pushRecentPart(name);
  await placeSymbol(s, name);
}

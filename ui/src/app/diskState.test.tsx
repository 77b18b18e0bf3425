import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ModalHost, modalStack } from "../dialogs/modal";
import { toasts } from "../dialogs/toasts";
import { defaultSettings, settings } from "../settings/settings";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { answerDialog, flush, mount, type Mounted } from "../testing/render";
import { checkDiskChanges, confirmOverwrite, noteDiskState, watchDiskOnFocus } from "./diskState";
import * as files from "../documents/files";
import { NetlistDocument } from "../netlist/document";
import { MAX_SHOWN_LINE } from "../netlist/longLines";
import { encodeText } from "../host/encoding";
import { Workspace, workspace } from "../documents/workspace";
import { SchematicDocument } from "../schematic/document";
import { SymbolDocument } from "../symbol/document";
import { heldStamp, isCurrent } from "../documents/current";
import type { EditorDocument } from "../documents/document";
import { openSheetView } from "../symbol/hierarchyCommands";
import { answerAgent } from "../agent/bridge";

let fake: FakeHost;
let ws: Workspace;
let m: Mounted;
const modified = new Map<string, number>();
/** Files given a new inode (replaced by rename). */
const inodes = new Map<string, number>();
const stampOf = (p: string) => ({ dev: "1", ino: String(inodes.get(p) ?? 7), size: String(fake.files.get(p)!.length), mtime_ns: String(modified.get(p)! * 1e6) });
const put = (path: string, text: string, at: number) => {
  fake.files.set(path, new TextEncoder().encode(text));
  modified.set(path, at);
};
const dialogText = () => document.querySelector(".vm-dialog")?.textContent ?? "";

beforeEach(() => {
  // As the shell does at start-up.
  files.diskHooks.noteDiskState = noteDiskState;
  files.diskHooks.confirmOverwrite = confirmOverwrite;
  fake = installFakeHost();
  ws = new Workspace();
  settings.set(defaultSettings());
  toasts.set([]);
  modified.clear();
  inodes.clear();
  fake.engine.files_stat = (a) => a.paths.map((p: string) => (modified.has(p) && fake.files.has(p) ? { exists: true, modified: modified.get(p), stamp: stampOf(p) } : { exists: false, modified: null, stamp: null }));
  fake.engine.library_is_shipped = () => false;
  m = mount(<ModalHost />);
});
afterEach(() => {
  m.unmount();
  modalStack.set([]);
  fake.uninstall();
});

async function openExt(): Promise<NetlistDocument> {
  put("/w/ext.cir", "* ext\nR1 1 0 1k\n", 1000);
  const doc = (await files.openPath("/w/ext.cir", ws)) as NetlistDocument;
  await flush();
  return doc;
}

describe("files that change behind the window", () => {
  it("reloads a tab without changes of its own, and asks for one with them", async () => {
    const doc = await openExt();
    await checkDiskChanges(ws);
    expect(dialogText()).toBe("");
    put("/w/ext.cir", "* written by a run\n", 2000);
    await checkDiskChanges(ws);
    expect(dialogText()).toBe("");
    expect([doc.text, doc.isDirty]).toEqual(["* written by a run\n", false]);

    doc.setText("* mine\n", false);
    put("/w/ext.cir", "* changed outside\n", 3000);
    const checked = checkDiskChanges(ws);
    await flush();
    expect(dialogText()).toContain("ext.cir changed on disk: reload it or keep yours?");
    await answerDialog("Reload");
    await checked;
    expect(doc.text).toBe("* changed outside\n");
    expect(doc.isDirty).toBe(false);
    // Asked once per change.
    doc.setText("* mine again\n", false);
    await checkDiskChanges(ws);
    expect(dialogText()).toBe("");
  });

  it("reloads a file as opening shows it: its encoding, and read-only once a line is cut", async () => {
    const doc = await openExt();
    expect([doc.encoding, doc.eol, doc.readOnly]).toEqual(["windows-1252", "\n", false]);
    // An editable tab's own long line, saved and touched: no change, still editable.
    const long = "* " + "x".repeat(MAX_SHOWN_LINE + 10);
    doc.setText(`${long}\n`, true);
    put("/w/ext.cir", `${long}\n`, 2000);
    await checkDiskChanges(ws);
    expect([doc.text, doc.readOnly]).toEqual([`${long}\n`, false]);
    // Written again by another program, as UTF-16 with CR LF and a long line of its own.
    const theirs = `* theirs\r\n${long}y\r\n`;
    fake.files.set("/w/ext.cir", encodeText(theirs, "utf-16le", true));
    modified.set("/w/ext.cir", 3000);
    const view = doc.view;
    await checkDiskChanges(ws);
    expect(view.state.readOnly).toBe(true);
    const opened = await NetlistDocument.open("/w/ext.cir");
    expect([doc.text, doc.readOnly, doc.isDirty, doc.encoding, doc.eol, doc.bom]).toEqual([opened.text, true, false, "utf-16le", "\r\n", true]);
    expect(doc.text).toContain("more characters not shown]");
    expect(toasts.get().map((t) => t.message)).toContain(
      `ext.cir has a line of more than ${MAX_SHOWN_LINE.toLocaleString("en")} characters, shown cut: the file reloads read-only.`,
    );
    opened.dispose();
    // Deleted now, it is not offered to be saved again.
    fake.files.delete("/w/ext.cir");
    await checkDiskChanges(ws);
    expect(toasts.get().at(-1)?.message).toBe("ext.cir was deleted on disk.");
  });

  it("takes a file written again with the same bytes as no change", async () => {
    const doc = await openExt();
    const sheet = new SchematicDocument({ items: [] }, "/w/a.asc");
    ws.open(sheet);
    put("/w/a.asc", "Version 4\n", 1000);
    await noteDiskState(sheet);
    fake.engine.schematic_open = () => ({ schematic: { items: [] } });
    fake.engine.schematic_text = () => "Version 4\n";
    const undoable = sheet.session.history.canUndo();
    // An agent's save that changed nothing, and the same bytes written by another program.
    let clock = 5000;
    fake.commands.write_file = (a) => void modified.set(a.path, ++clock);
    workspace.open(doc);
    await answerAgent("save", { key: doc.id });
    put("/w/a.asc", "Version 4\n", 6000);
    await checkDiskChanges(ws);
    expect(dialogText()).toBe("");
    expect([doc.text, doc.isDirty, sheet.session.history.canUndo()]).toEqual(["* ext\nR1 1 0 1k\n", false, undoable]);
    workspace.close(doc.id);
  });

  it("never saves over a newer file without asking", async () => {
    const doc = await openExt();
    doc.setText("* mine\n", false);
    put("/w/ext.cir", "* theirs\n", 2000);
    const saving = files.saveDoc(doc);
    await flush();
    expect(dialogText()).toContain("ext.cir changed on disk since it was read. Replace it with yours?");
    await answerDialog("Cancel");
    expect(await saving).toBe(false);
    expect(fake.text("/w/ext.cir")).toBe("* theirs\n");
    const again = files.saveDoc(doc);
    await flush();
    await answerDialog("Replace");
    expect(await again).toBe(true);
    expect(fake.text("/w/ext.cir")).toBe("* mine\n");
  });

  it("marks a deleted file and asks before creating it again", async () => {
    const doc = await openExt();
    fake.files.delete("/w/ext.cir");
    await checkDiskChanges(ws);
    expect(toasts.get().map((t) => t.message)).toContain("ext.cir was deleted on disk; saving creates it again.");
    doc.setText("* mine\n", false);
    const saving = files.saveDoc(doc);
    await flush();
    expect(dialogText()).toContain("ext.cir was deleted on disk. Save it again?");
    await answerDialog("Cancel");
    expect(await saving).toBe(false);
    expect(fake.files.has("/w/ext.cir")).toBe(false);
  });

  // Every kind of document with a file, as the user has it open.
  const wires = (n: number) => `wires:${n}`;
  const wireItems = (text: string) => Array.from({ length: Number(text.split(":")[1]) }, (_, i) => ({ type: "wire", a: { x: 0, y: 16 * i }, b: { x: 16, y: 16 * i } }));
  const countWires = (doc: { items?: unknown }) => wires((doc.items as { type: string }[] | undefined ?? []).filter((it) => it.type === "wire").length);
  const valueOf = (doc: { items?: unknown }) => `value:${(doc.items as { type: string; key?: string; value?: string }[] | undefined ?? []).find((it) => it.type === "attr" && it.key === "Value")?.value ?? ""}`;
  const sheetEngine = () => {
    fake.engine.schematic_open = (a) => ({ schematic: { items: wireItems(fake.text(a.path) ?? "") } });
    fake.engine.schematic_text = (a) => countWires(a.schematic);
    fake.engine.schematic_save = (a) => void put(a.path, countWires(a.schematic), 9000);
  };
  const kinds: { kind: string; path: string; first: string; theirs: string; longer: string; open(): Promise<EditorDocument>; shown(d: EditorDocument): string; edit(d: EditorDocument): void }[] = [
    {
      kind: "netlist", path: "/w/n.cir", first: "* a\n", theirs: "* b\n", longer: "* theirs, longer\n",
      open: async () => (await files.openPath("/w/n.cir", ws))!,
      shown: (d) => (d as NetlistDocument).text,
      edit: (d) => (d as NetlistDocument).setText("* mine\n", false),
    },
    {
      kind: "schematic", path: "/w/s.asc", first: wires(1), theirs: wires(2), longer: wires(13),
      open: async () => {
        sheetEngine();
        return (await files.openPath("/w/s.asc", ws))!;
      },
      shown: (d) => countWires((d as SchematicDocument).doc),
      edit: (d) => { const s = (d as SchematicDocument).session; s.commit({ ...s.schematic(), wires: [] }, "mine"); },
    },
    {
      kind: "block view", path: "/w/sub.asc", first: wires(1), theirs: wires(2), longer: wires(13),
      open: async () => {
        sheetEngine();
        put("/w/top.asc", wires(0), 1000);
        const top = (await files.openPath("/w/top.asc", ws)) as SchematicDocument;
        return (await openSheetView("/w/sub.asc", { parent: top.session, prefix: "x1", instId: "i1" }, ws))!;
      },
      shown: (d) => countWires((d as SchematicDocument).doc),
      edit: (d) => { const s = (d as SchematicDocument).session; s.commit({ ...s.schematic(), wires: [] }, "mine"); },
    },
    {
      kind: "symbol", path: "/w/y.asy", first: "value:1k", theirs: "value:2k", longer: "value:22k",
      open: async () => {
        fake.engine.symbol_read = (a) => ({ items: [{ type: "attr", key: "Value", value: (fake.text(a.path) ?? "").split(":")[1] }] });
        fake.engine.symbol_text = (a) => valueOf(a.symbol);
        fake.engine.symbol_save = (a) => void put(a.path, valueOf(a.symbol), 9000);
        return (await files.openPath("/w/y.asy", ws))!;
      },
      shown: (d) => valueOf((d as SymbolDocument).doc),
      edit: (d) => { const s = (d as SymbolDocument).session; s.commit({ ...s.schematic(), texts: [...s.schematic().texts, { id: "t9", x: 0, y: 0, just: "Left", size: 2, kind: "comment", text: "mine", plain: true }] }, "mine"); },
    },
  ];

  it.each(kinds)("watches a $kind: a clean tab reloads, an edit then a save asks first", async (k) => {
    put(k.path, k.first, 1000);
    const doc = await k.open();
    await flush();
    expect([doc.path, k.shown(doc), await isCurrent(doc)]).toEqual([k.path, k.first, true]);
    put(k.path, k.theirs, 2000);
    expect(await isCurrent(doc)).toBe(false);
    await checkDiskChanges(ws);
    expect([dialogText(), k.shown(doc), doc.isDirty, await isCurrent(doc)]).toEqual(["", k.theirs, false, true]);
    // A rewrite that keeps the time (cp -p) is seen by its size, a replacement by rename by its inode.
    put(k.path, k.longer, 2000);
    await checkDiskChanges(ws);
    expect(k.shown(doc)).toBe(k.longer);
    put(k.path, k.theirs, 2000);
    inodes.set(k.path, 8);
    put(k.path, k.first, 2000);
    await checkDiskChanges(ws);
    expect(k.shown(doc)).toBe(k.first);

    k.edit(doc);
    expect(doc.isDirty).toBe(true);
    put(k.path, k.theirs, 3000);
    const saving = files.saveDoc(doc);
    await flush();
    expect(dialogText()).toContain(`${k.path.split("/").pop()} changed on disk since it was read. Replace it with yours?`);
    await answerDialog("Cancel");
    expect(await saving).toBe(false);
    expect(fake.text(k.path)).toBe(k.theirs);
    // Asked on the next look too, as an edit of the user's is at stake.
    const checked = checkDiskChanges(ws);
    await flush();
    expect(dialogText()).toContain(`${k.path.split("/").pop()} changed on disk: reload it or keep yours?`);
    await answerDialog("Keep mine");
    await checked;
    expect(doc.isDirty).toBe(true);
  });

  it("takes the stamps of a document opened without them once per file, not at every edit, even when the look fails", async () => {
    put("/w/agent.cir", "* a\n", 1000);
    const stat = fake.engine.files_stat;
    let asked = 0;
    fake.engine.files_stat = () => {
      asked++;
      throw new Error("the engine is busy");
    };
    const stop = watchDiskOnFocus(ws);
    const doc = new NetlistDocument("* a\n", "/w/agent.cir");
    ws.open(doc);
    for (let i = 0; i < 20; i++) {
      doc.setText(`* a${i}\n`, false);
      doc.changed.emit();
      await flush();
    }
    expect(asked).toBe(1);
    // Given another file, it is asked again.
    fake.engine.files_stat = stat;
    put("/w/other.cir", "* a19\n", 2000);
    doc.path = "/w/other.cir";
    doc.changed.emit();
    await flush();
    expect(heldStamp(doc, "/w/other.cir")).toMatchObject({ mtime_ns: String(2000 * 1e6) });
    stop();
  });
});


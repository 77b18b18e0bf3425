import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ModalHost, modalStack } from "../dialogs/modal";
import { toasts } from "../dialogs/toasts";
import { defaultSettings, settings } from "../settings/settings";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { answerDialog, flush, mount, type Mounted } from "../testing/render";
import { checkDiskChanges, confirmOverwrite, noteDiskState } from "./diskState";
import * as files from "../documents/files";
import { NetlistDocument } from "../netlist/document";
import { Workspace } from "../documents/workspace";

let fake: FakeHost;
let ws: Workspace;
let m: Mounted;
const modified = new Map<string, number>();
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
  fake.engine.files_stat = (a) => a.paths.map((p: string) => (modified.has(p) && fake.files.has(p) ? { exists: true, modified: modified.get(p) } : { exists: false, modified: null }));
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
  it("asks to reload a file another program changed, and reloads it", async () => {
    const doc = await openExt();
    await checkDiskChanges(ws);
    expect(dialogText()).toBe("");
    put("/w/ext.cir", "* changed outside\n", 2000);
    const checked = checkDiskChanges(ws);
    await flush();
    expect(dialogText()).toContain("ext.cir changed on disk: reload it or keep yours?");
    await answerDialog("Reload");
    await checked;
    expect(doc.text).toBe("* changed outside\n");
    expect(doc.isDirty).toBe(false);
    // Asked once per change.
    await checkDiskChanges(ws);
    expect(dialogText()).toBe("");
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
});

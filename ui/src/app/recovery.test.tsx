import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ModalHost, modalStack } from "../dialogs/modal";
import { toasts } from "../dialogs/toasts";
import { defaultSettings, settings } from "../settings/settings";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { answerDialog, flush, mount, type Mounted } from "../testing/render";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { keepRecovery, parseRecovery, recoveryEntries, recoveryText, restartReason, startRecovery } from "./recovery";
import { Workspace } from "../documents/workspace";

let fake: FakeHost;
let ws: Workspace;
let m: Mounted;
const FILE = "/home/u/.config/org.ostrel.velmora/recovery/main.json";
const kept = () => parseRecovery(new TextDecoder().decode(fake.files.get(FILE) ?? new Uint8Array()));
const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));
const WIRE = { type: "wire", x1: 0, y1: 0, x2: 16, y2: 0 };

beforeEach(() => {
  fake = installFakeHost();
  ws = new Workspace();
  settings.set(defaultSettings());
  toasts.set([]);
  fake.engine.schematic_open = () => ({ schematic: { items: [] } });
  fake.engine.library_is_shipped = () => false;
  m = mount(<ModalHost />);
});
afterEach(() => {
  m.unmount();
  modalStack.set([]);
  fake.uninstall();
});

describe("recovery copies", () => {
  it("hold every document with unsaved changes and nothing else", () => {
    const net = new NetlistDocument("R1 1 0 1k\n", "/w/a.cir");
    const clean = new NetlistDocument("R2 1 0 1k\n", "/w/b.cir");
    const log = new NetlistDocument("log", "/w/a.log", { readOnly: true });
    ws.open(net);
    ws.open(clean);
    ws.open(log);
    net.setText("R1 1 0 2k\n", false);
    const entries = recoveryEntries(ws);
    expect(entries).toEqual([{ kind: "netlist", path: "/w/a.cir", title: "a.cir", text: "R1 1 0 2k\n" }]);
    expect(parseRecovery(recoveryText(entries))).toEqual(entries);
  });

  it("read nothing from what is not a recovery file", () => {
    for (const bad of ["", "{", "[]", '{"format":"velmora-recovery","version":2,"docs":[]}', '{"format":"x","version":1,"docs":[{"kind":"netlist","text":"a"}]}'])
      expect(parseRecovery(bad)).toEqual([]);
    expect(parseRecovery('{"format":"velmora-recovery","version":1,"docs":[{"kind":"netlist"},{"kind":"schematic","doc":{}},7,{"kind":"netlist","text":"x","path":"/a.cir"}]}')).toEqual([
      { kind: "netlist", path: "/a.cir", title: "a.cir", text: "x" },
    ]);
  });

  it("follow typing after a pause and drop a document at once when it is saved", async () => {
    const net = new NetlistDocument("R1 1 0 1k\n", "/w/a.cir");
    ws.open(net);
    const r = keepRecovery(FILE, ws, 30);
    net.setText("R1 1 0 5k\n", false);
    await vi.waitFor(() => expect(kept().map((e) => e.text)).toEqual(["R1 1 0 5k\n"]), { timeout: 30000 });
    await net.save("/w/a.cir");
    await flush();
    await wait(0);
    expect(kept()).toEqual([]);
    r.stop();
  });

  it("are offered back after the page was loaded again, over the files as they are on disk", async () => {
    fake.files.set("/w/a.cir", new TextEncoder().encode("R1 1 0 1k\n"));
    const schematic = { items: [WIRE] };
    fake.files.set(FILE, new TextEncoder().encode(recoveryText([
      { kind: "netlist", path: "/w/a.cir", title: "a.cir", text: "R1 1 0 9k\n" },
      { kind: "schematic", path: null, title: "Draft1.asc", doc: schematic },
    ])));
    expect(restartReason("?restarted=crashed")).toBe("crashed");
    const started = startRecovery(ws);
    await flush();
    await flush();
    await answerDialog("Restore");
    const r = await started;
    const [net, sch] = ws.allDocs();
    expect(net).toBeInstanceOf(NetlistDocument);
    expect((net as NetlistDocument).text).toBe("R1 1 0 9k\n");
    expect(net.isDirty).toBe(true);
    expect(sch).toBeInstanceOf(SchematicDocument);
    expect(sch.isDirty).toBe(true);
    expect((sch as SchematicDocument).session.schematic().wires.length).toBe(1);
    r.stop();
  });
});

import { act, createElement } from "react";
import { ModalHost, modalStack } from "../dialogs/modal";
import { toasts } from "../dialogs/toasts";
import { defaultSettings, settings } from "../settings/settings";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { flush, mount } from "../testing/render";
import { shownCompletions } from "./completionUi";
import { CHECK_DELAY_MS, NetlistDocument, SETTLE_DELAY_MS } from "./document";
import { encodeText } from "../host/encoding";
import { historyDepth } from "./history";

let fake: FakeHost;
const docs: NetlistDocument[] = [];

beforeEach(() => {
  fake = installFakeHost();
  settings.set(defaultSettings());
  toasts.set([]);
  modalStack.set([]);
});
afterEach(() => {
  docs.splice(0).forEach((d) => d.dispose());
  fake.uninstall();
  vi.useRealTimers();
});

const utf16 = (s: string) => encodeText(s, "utf-16le", true);
const track = (d: NetlistDocument) => (docs.push(d), d);
const open = async (path: string) => track(await NetlistDocument.open(path));
const ticks = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

describe("the netlist document", () => {
  it("saves a UTF-16LE CRLF file edited in one line with only that line's bytes changed", async () => {
    const original = "* amp\r\nR1 in out 1k\r\nC1 out 0 1µ\r\n.tran 1m\r\n.end\r\n";
    fake.put("/w/amp.cir", utf16(original));
    const doc = await open("/w/amp.cir");
    expect(doc.text).toBe("* amp\nR1 in out 1k\nC1 out 0 1µ\n.tran 1m\n.end\n");
    expect([doc.encoding, doc.eol, doc.bom]).toEqual(["utf-16le", "\r\n", true]);
    const line = doc.editorState.doc.line(2);
    doc.dispatch({ changes: { from: line.to - 2, to: line.to, insert: "2.2k" } });
    expect(doc.isDirty).toBe(true);
    await doc.save("/w/amp.cir");
    expect(Array.from(fake.files.get("/w/amp.cir")!)).toEqual(Array.from(utf16(original.replace("1k", "2.2k"))));
    expect(doc.isDirty).toBe(false);
  });

  it("saves an untitled netlist with line feeds in Windows-1252, or UTF-16LE with a mark when a character needs it", async () => {
    const doc = track(new NetlistDocument("* t\r\nR1 a b 1k\n", null));
    expect(doc.title).toMatch(/^Untitled\d+\.cir$/);
    await doc.save("/w/x.cir");
    expect(doc.title).toBe("x.cir");
    expect(fake.text("/w/x.cir")).toBe("* t\nR1 a b 1k\n");
    doc.setText("* t\nR1 a b 1kΩ\n");
    await doc.save("/w/x.cir");
    expect(Array.from(fake.files.get("/w/x.cir")!.subarray(0, 2))).toEqual([0xff, 0xfe]);
    expect((await open("/w/x.cir")).text).toBe("* t\nR1 a b 1kΩ\n");
  });

  it("warns about bytes that fit no encoding and asks before the first save", async () => {
    fake.put("/w/odd.cir", Uint8Array.from([0x61, 0x00, 0x62]));
    const doc = await open("/w/odd.cir");
    expect(toasts.get().at(-1)?.message).toMatch(/^odd.cir has bytes that fit no text encoding/);
    const m = mount(createElement(ModalHost));
    const saving = doc.save("/w/odd.cir");
    const failed = expect(saving).rejects.toThrow(/not saved/);
    await flush();
    const cancel = [...document.querySelectorAll<HTMLButtonElement>(".vm-dialog button")].find((b) => b.textContent === "Cancel")!;
    act(() => cancel.click());
    await failed;
    m.unmount();
    expect(Array.from(fake.files.get("/w/odd.cir")!)).toEqual([0x61, 0x00, 0x62]);
  });

  it("checks the text 350 ms after the last change and drops a reply for an outdated text", async () => {
    vi.useFakeTimers();
    const replies: ((v: unknown) => void)[] = [];
    fake.engine.netlist_check = (a) => new Promise((resolve) => replies.push(() => resolve([{ line: 2, col: 1, severity: "error", message: `bad ${a.text.length}` }])));
    const doc = track(new NetlistDocument("* t\nQ1 a b\n", "/w/t.cir"));
    doc.dispatch({ changes: { from: doc.text.length, insert: "x" } });
    vi.advanceTimersByTime(CHECK_DELAY_MS - 10);
    expect(replies).toHaveLength(0);
    vi.advanceTimersByTime(20);
    await vi.waitFor(() => expect(replies).toHaveLength(1));
    // The text changes while the first check runs.
    doc.dispatch({ changes: { from: doc.text.length, insert: "y" } });
    replies[0](null);
    await ticks();
    expect(doc.lint).toEqual([]);
    vi.advanceTimersByTime(CHECK_DELAY_MS + 10);
    await vi.waitFor(() => expect(replies).toHaveLength(2));
    replies[1](null);
    await vi.waitFor(() => expect(doc.lint).toHaveLength(1));
    expect(doc.lint[0].message).toBe(`bad ${doc.text.length}`);
    expect(doc.statusText).toBe("Ln 1, Col 1 · 1 error, 0 warnings");
  });

  it("tells the panels at once only when what they show changes, and after a pause in typing", () => {
    vi.useFakeTimers();
    const doc = track(new NetlistDocument("* t\nR1 a b 1k\n", "/w/t.cir"));
    let changed = 0;
    let edited = 0;
    doc.changed.subscribe(() => changed++);
    doc.edited.subscribe(() => edited++);
    const type = (insert: string, at = doc.editorState.selection.main.head) =>
      doc.dispatch({ changes: { from: at, insert }, selection: { anchor: at + insert.length }, userEvent: "input.type" });
    const told = () => {
      const seen = [changed, edited];
      changed = edited = 0;
      return seen;
    };
    type("x", 3);
    expect([told(), doc.isDirty]).toEqual([[1, 1], true]);
    type("y");
    type("z");
    expect(told()).toEqual([0, 2]);
    vi.advanceTimersByTime(SETTLE_DELAY_MS);
    expect(told()).toEqual([1, 0]);
    type("\n");
    expect([told(), doc.lineCount()]).toEqual([[1, 1], 4]);
    const del = (from: number, to: number) => doc.dispatch({ changes: { from, to }, selection: { anchor: from }, userEvent: "delete.backward" });
    del(6, 7);
    expect([told(), doc.isDirty]).toEqual([[1, 1], true]);
    // Deleting back to the saved text is no longer an edit, and the tab says so at once.
    del(3, 6);
    expect([told(), doc.isDirty, doc.statusText]).toEqual([[1, 1], false, "Ln 1, Col 4"]);
    doc.dispatch({ selection: { anchor: 5 } });
    expect(told()).toEqual([0, 1]);
    vi.advanceTimersByTime(SETTLE_DELAY_MS);
    expect(told()).toEqual([1, 0]);
  });

  it("turns a failed check into one note and keeps working", async () => {
    fake.engine.netlist_check = () => {
      throw new Error("engine gone");
    };
    const doc = track(new NetlistDocument("* t\n", "/w/t.cir"));
    await doc.relint();
    expect(doc.lint).toEqual([{ severity: "note", code: "check", message: "The live check couldn't run: engine gone" }]);
  });

  it.each([
    ["a log", "/w/run.log", { readOnly: true }, "Ln 1, Col 1 · read-only"],
    ["a library", "/w/models.lib", {}, "Ln 1, Col 1 · model library"],
    ["a netlist", "/w/a.cir", {}, "Ln 1, Col 1"],
  ])("shows the status of %s", (_n, path, options, status) => {
    const doc = track(new NetlistDocument("x", path, options));
    expect(doc.statusText).toBe(status);
    expect(doc.hasTitle()).toBe(!path.endsWith(".lib"));
  });

  it("checks a file as it opens, so its problems show before any edit", async () => {
    fake.engine.netlist_check = (a) => [{ line: 2, col: 1, severity: "error", message: `bad ${a.path}` }];
    fake.files.set("/w/bad.cir", new TextEncoder().encode("* t\nRbad out\n"));
    const doc = await open("/w/bad.cir");
    await vi.waitFor(() => expect(doc.lint.map((d) => d.message)).toEqual(["bad /w/bad.cir"]));
  });

  it("never checks a read-only document or a log", async () => {
    let calls = 0;
    fake.engine.netlist_check = () => (calls++, []);
    await track(new NetlistDocument("x", "/w/run.log", { readOnly: true })).relint();
    await track(new NetlistDocument("x", "/w/run.log")).relint();
    expect(calls).toBe(0);
  });

  it("undoes and redoes typing through its view", () => {
    const doc = track(new NetlistDocument("R1 a b 1k\n", "/w/a.cir"));
    const view = doc.view;
    view.dispatch({ changes: { from: 0, insert: "* " }, userEvent: "input.type" });
    view.dispatch({ changes: { from: 2, insert: "x" }, userEvent: "input.type" });
    expect(historyDepth(view.state).undo).toBe(1);
    doc.undo();
    expect(doc.text).toBe("R1 a b 1k\n");
    expect(doc.isDirty).toBe(false);
    doc.redo();
    expect(doc.text).toBe("* xR1 a b 1k\n");
  });

  it("replaces and inserts lines for the composers", () => {
    const doc = track(new NetlistDocument("* t\n.tran 1m\n+ uic\n.end", "/w/a.cir"));
    doc.replaceLines(2, 3, ".tran 2m");
    expect(doc.text).toBe("* t\n.tran 2m\n.end");
    doc.insertLineAfter(99, ".op");
    expect(doc.text).toBe("* t\n.tran 2m\n.end\n.op");
    expect(doc.cursor).toEqual({ line: 4, col: 4 });
  });
});

describe("typing in the netlist editor", () => {
  const type = (doc: NetlistDocument, text: string) => {
    const view = doc.view;
    for (const ch of text) {
      const at = view.state.selection.main.head;
      view.dispatch({ changes: { from: at, insert: ch }, selection: { anchor: at + 1 }, userEvent: "input.type" });
    }
  };

  it("offers .tran after .tr and inserts it with Enter", async () => {
    const doc = track(new NetlistDocument("* t\n", "/w/a.cir"));
    document.body.appendChild(doc.view.dom);
    doc.view.dispatch({ selection: { anchor: 4 } });
    type(doc, ".tr");
    expect(shownCompletions(doc.view)).toContain(".tran");
    expect(shownCompletions(doc.view)[0]).toBe(".tran");
    doc.view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    expect(doc.text).toBe("* t\n.tran ");
    expect(shownCompletions(doc.view)).toEqual([]);
    type(doc, "1m u");
    expect(shownCompletions(doc.view)[0]).toBe("uic");
    doc.view.dom.remove();
  });

  it("offers nothing while typing a bare word at the start of a line", () => {
    const doc = track(new NetlistDocument("* t\n", "/w/a.cir"));
    doc.view.dispatch({ selection: { anchor: 4 } });
    type(doc, "tr");
    expect(shownCompletions(doc.view)).toEqual([]);
  });
});

describe("section signs", () => {
  const LINE = "X§U1 in out opamp ;§pnba (inp) (out)";

  it("tidies instance names and back-annotations in read-only text", () => {
    const doc = track(new NetlistDocument(`* gen\n${LINE}\nR§R1 a b 1k`, null, { readOnly: true, name: "gen.net" }));
    const dom = doc.view.contentDOM;
    expect(dom.querySelector(".cm-backanno")?.textContent).toBe("pins: inp · out");
    expect([...dom.querySelectorAll(".cm-section-inst")].map((e) => e.textContent)).toEqual(["R1"]);
    expect(dom.querySelector(".cm-section-sign")?.getAttribute("title")).toBe(
      "The schematic part U1, written to the file as X§U1: LTspice's netlister marks schematic instance names with §. Results call it U1 (Ix(U1:pin)).",
    );
    expect(doc.text).toContain(LINE);
  });

  it("keeps the text in place in an editable netlist", () => {
    const doc = track(new NetlistDocument(`* gen\n${LINE}`, "/w/g.cir"));
    const dom = doc.view.contentDOM;
    expect(dom.querySelector(".cm-backanno-text")?.getAttribute("title")).toBe(
      "Back-annotation comment written by the netlister (;§pnba): the symbol's pin names in node order (inp, out). The simulator ignores it.",
    );
    expect(dom.querySelector(".cm-backanno")).toBeNull();
  });

  it("caches its outline by text", () => {
    const doc = track(new NetlistDocument("* t\n.param a=1", "/w/g.cir"));
    const first = doc.outline();
    expect(doc.outline()).toBe(first);
    doc.setText("* t\n.param b=1");
    expect(doc.outline()[0].name).toBe("b");
  });
});

describe("bad input", () => {
  it("opens a 10 MB file on one line cut and read-only, so no save can write the cut line", async () => {
    const bytes = new Uint8Array(10_000_000).fill(0x61);
    bytes.set([0x52, 0x31, 0x20], 0);
    fake.put("/w/long.cir", bytes);
    const doc = await open("/w/long.cir");
    expect(doc.lineCount()).toBe(1);
    expect(doc.text.length).toBeLessThan(100_100);
    expect(doc.text).toMatch(/ … \[9,900,000 more characters not shown\]$/);
    expect(doc.readOnly).toBe(true);
    expect(doc.saveFilters).toBeUndefined();
    expect(fake.files.get("/w/long.cir")!.length).toBe(10_000_000);
  });

  it("reads NUL bytes and a lone byte-order mark without losing them", async () => {
    fake.put("/w/nul.cir", Uint8Array.from([0x2a, 0x20, 0x00, 0x0a, 0x52]));
    fake.put("/w/bom.cir", Uint8Array.from([0xff, 0xfe]));
    const nul = await open("/w/nul.cir");
    const bom = await open("/w/bom.cir");
    expect(bom.text).toBe("");
    await nul.save("/w/nul.cir");
    await bom.save("/w/bom.cir");
    expect(Array.from(fake.files.get("/w/nul.cir")!)).toEqual([0x2a, 0x20, 0x00, 0x0a, 0x52]);
    expect(Array.from(fake.files.get("/w/bom.cir")!)).toEqual([0xff, 0xfe]);
  });
});

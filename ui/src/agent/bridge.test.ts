// Agents' requests on open documents: edits as undoable steps with their
// labels, bounds on what a request may ask, saving, undo, plots and closing.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { choose, modalStack } from "../dialogs/modal";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { WaveformDocument } from "../wave/document";
import { workspace } from "../documents/workspace";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { schematicFromDoc, type SchematicRecord } from "../schematic/records";
import { waveModelOf } from "../wave/commands";
import { answerAgent, carryIdentities, MAX_STEPS } from "./bridge";
import { startAgentBridge } from "../app/agent";

let fake: FakeHost;

beforeEach(() => {
  fake = installFakeHost();
  fake.engine.schematic_text = () => "Version 4\n";
  fake.engine.library_is_shipped = () => false;
  fake.engine.netlist_check = () => [];
});
afterEach(() => {
  for (const d of workspace.allDocs()) workspace.close(d.id);
  modalStack.set([]);
  fake.uninstall();
  vi.useRealTimers();
});

const wire = (x1: number, y1: number, x2: number, y2: number) => ({ type: "wire", a: { x: x1, y: y1 }, b: { x: x2, y: y2 } });
const res = (name: string, x: number) => ({ type: "symbol", name: "res", pos: { x, y: 0 }, orient: "R0", windows: [], attrs: [{ key: "InstName", value: name }, { key: "Value", value: "1k" }] });
const rec = (items: unknown[]): SchematicRecord => schematicFromDoc({ items });

describe("identity carry-over", () => {
  it("keeps the ids of unchanged items and of renamed-in-place parts", () => {
    const cur = rec([wire(0, 0, 16, 0), wire(16, 0, 32, 0), res("R1", 0)]);
    const next = rec([wire(0, 0, 16, 0), wire(16, 0, 48, 0), { ...res("R1", 64) }]);
    const out = carryIdentities(cur, next);
    expect(out.wires[0].id).toBe(cur.wires[0].id);
    expect(out.wires[1].id).toBe(next.wires[1].id);
    expect(out.symbols[0].id).toBe(cur.symbols[0].id);
  });
  it("gives an id only once when two new items equal one old one", () => {
    const cur = rec([wire(0, 0, 16, 0)]);
    const next = rec([wire(0, 0, 16, 0), wire(0, 0, 16, 0)]);
    const out = carryIdentities(cur, next);
    expect(out.wires[0].id).toBe(cur.wires[0].id);
    expect(out.wires[1].id).not.toBe(cur.wires[0].id);
  });
});

describe("agent requests", () => {
  it("applies schematic steps as undoable steps with their labels", async () => {
    const doc = new SchematicDocument({ items: [wire(0, 0, 16, 0)] }, "/w/a.asc");
    workspace.open(doc);
    fake.engine.schematic_parse = (a) => ({ items: a.text === "one" ? [wire(0, 0, 16, 0), wire(16, 0, 32, 0)] : [wire(0, 0, 16, 0)] });
    const id = doc.session.schematic().wires[0].id;
    expect(await answerAgent("apply", { key: doc.id, steps: [{ text: "one", label: "Agent: add wire" }] })).toEqual({ saved: null });
    expect(doc.session.schematic().wires.map((w) => w.id)[0]).toBe(id);
    expect(doc.session.schematic().wires).toHaveLength(2);
    expect(doc.isDirty).toBe(true);
    const snap = (await answerAgent("snapshot", {})) as { docs: { canUndo: boolean; readOnly: boolean }[] };
    expect(snap.docs[0]).toMatchObject({ canUndo: true, readOnly: false });
    expect(await answerAgent("undo", { key: doc.id })).toEqual({ label: "Agent: add wire", saved: null });
    expect(doc.session.schematic().wires).toHaveLength(1);
    expect(await answerAgent("undo", { key: doc.id })).toEqual({ label: null, saved: null });
    expect(await answerAgent("redo", { key: doc.id })).toEqual({ label: "Agent: add wire", saved: null });
  });

  it("replaces a netlist's text as one undo step per step", async () => {
    const doc = new NetlistDocument("* a\n.end\n", "/w/n.cir");
    workspace.open(doc);
    await answerAgent("apply", { key: doc.id, steps: [{ text: "* b\n.end\n" }, { text: "* c\n.end\n" }] });
    expect(doc.text).toBe("* c\n.end\n");
    expect(await answerAgent("undo", { key: doc.id })).toEqual({ label: "edit", saved: null });
    expect(doc.text).toBe("* b\n.end\n");
  });

  it("saves after the steps, and refuses before any step when it can't save", async () => {
    const saved = new NetlistDocument("* a\n.end\n", "/w/n.cir");
    workspace.open(saved);
    expect(await answerAgent("apply", { key: saved.id, steps: [{ text: "* b\n.end\n" }], save: true })).toEqual({ saved: "/w/n.cir" });
    expect(fake.text("/w/n.cir")).toBe("* b\n.end\n");
    const fresh = new NetlistDocument("* a\n.end\n", null);
    workspace.open(fresh);
    await expect(answerAgent("apply", { key: fresh.id, steps: [{ text: "* b\n.end\n" }], save: true })).rejects.toThrow("has no file yet: give a path to save it");
    expect(fresh.text).toBe("* a\n.end\n");
    const log = new NetlistDocument("log", "/w/n.log", { readOnly: true });
    workspace.open(log);
    await expect(answerAgent("apply", { key: log.id, steps: [{ text: "x" }], save: true })).rejects.toThrow("n.log can't be saved");
    await expect(answerAgent("apply", { key: log.id, steps: [{ text: "x" }] })).rejects.toThrow("n.log can't be edited");
  });

  it.each([
    ["a missing key", { steps: [] }, "that document is no longer open in the app"],
    ["a key that is no text", { key: 3, steps: [] }, "that document is no longer open in the app"],
    ["steps that are no list", { steps: "x" }, "steps must be a list of {text or schematic, label}"],
    ["10,000 steps", { steps: Array.from({ length: 10_000 }, () => ({ text: "" })) }, `too many steps (10000; at most ${MAX_STEPS} in one request)`],
    ["a step of 50 MB", { steps: [{ text: "x".repeat(50 * 1024 * 1024) }] }, "step 0 is larger than 16 MB"],
    ["a step without text", { steps: [{ label: "no text" }] }, "step 0 has no text"],
  ])("refuses %s and changes nothing", async (_, params, message) => {
    const doc = new NetlistDocument("* a\n.end\n", "/w/n.cir");
    workspace.open(doc);
    const p = params as Record<string, unknown>;
    const key = "key" in p ? p.key : "steps" in p && Array.isArray(p.steps) && p.steps.length === 0 ? undefined : doc.id;
    await expect(answerAgent("apply", { ...p, key })).rejects.toThrow(message);
    expect(doc.text).toBe("* a\n.end\n");
  });

  it("answers while a modal dialog is open, leaving the dialog to the user", async () => {
    const doc = new NetlistDocument("* a\n.end\n", "/w/n.cir");
    workspace.open(doc);
    void choose("Question", "Still there?", [{ key: "ok", label: "OK" }], "ok");
    await vi.waitFor(() => expect(modalStack.get()).toHaveLength(1));
    await answerAgent("apply", { key: doc.id, steps: [{ text: "* b\n.end\n" }] });
    expect(doc.text).toBe("* b\n.end\n");
    expect(((await answerAgent("snapshot", {})) as { docs: unknown[] }).docs).toHaveLength(1);
    expect(modalStack.get()).toHaveLength(1);
  });

  it("applies while the user is placing a part, cancelling the placement", async () => {
    const doc = new SchematicDocument({ items: [] }, "/w/a.asc");
    workspace.open(doc);
    doc.session.editor.startPlaceText(".op", "directive");
    fake.engine.schematic_parse = () => ({ items: [wire(0, 0, 16, 0)] });
    await answerAgent("apply", { key: doc.id, steps: [{ text: "w", label: "Agent: w" }] });
    expect(doc.session.editor.modeKind()).toBe("none");
    expect(doc.session.schematic().wires).toHaveLength(1);
    expect(doc.session.schematic().texts).toHaveLength(0);
  });

  it("adds only signals not plotted yet", async () => {
    const ds = { title: "", analysis: "tran", complex: false, logX: false, variables: [{ name: "time", kind: "time" }, { name: "V(out)", kind: "voltage" }, { name: "V(in)", kind: "voltage" }], runs: [{ params: [], points: 2, re: [new Float64Array([0, 1]), new Float64Array([0, 1]), new Float64Array([1, 1])] }], meta: {}, path: "/w/a.raw" };
    const doc = new WaveformDocument(ds, "/w/a.raw");
    workspace.open(doc);
    waveModelOf(doc).addTraces(["V(out)"]);
    expect(await answerAgent("plot", { key: doc.id, signals: ["v(OUT)", " V(in) ", "V(nope)"] })).toEqual({ errors: [expect.stringMatching(/^V\(nope\)/)] });
    expect(waveModelOf(doc).state.panes.flatMap((p) => p.traces.map((t) => t.name))).toEqual(["V(out)", "V(in)"]);
  });

  it("asks the user before closing a changed document", async () => {
    const doc = new NetlistDocument("* a\n.end\n", "/w/n.cir");
    workspace.open(doc);
    doc.setText("* b\n.end\n", false);
    const closing = answerAgent("close", { key: doc.id });
    await vi.waitFor(() => expect(modalStack.get()).toHaveLength(1));
    expect(workspace.docs.has(doc.id)).toBe(true);
    modalStack.set([]);
    void closing;
  });
});

describe("crossing the bridge", () => {
  type Snap = { page: string; docs: { key: string; revision?: number; schematic?: { items: unknown[] }; text?: string }[] };

  it("sends every sheet again to an agent side that held them for an earlier load of the page", async () => {
    const sheet = new SchematicDocument({ items: [wire(0, 0, 16, 0)] }, "/w/a.asc");
    workspace.open(sheet);
    const first = (await answerAgent("snapshot", {})) as Snap;
    const held = { [sheet.id]: first.docs[0].revision };
    expect(((await answerAgent("snapshot", { page: first.page, held })) as Snap).docs[0].schematic).toBeUndefined();
    // A page loaded again starts its keys and revisions again: held for
    // another page, the same key at the same revision is another sheet.
    expect(((await answerAgent("snapshot", { page: "an earlier page", held })) as Snap).docs[0].schematic).toEqual(sheet.doc);
    expect(((await answerAgent("snapshot", { held })) as Snap).docs[0].schematic).toEqual(sheet.doc);
    vi.resetModules();
    const reloaded = await import("./bridge");
    const again = (await reloaded.answerAgent("snapshot", { page: first.page, held })) as Snap;
    expect(again.page).toMatch(/^[0-9a-f]{16}$/);
    expect(again.page).not.toBe(first.page);
  });

  it("carries an edit of several steps, with several sheets open, in four crossings and no engine call", async () => {
    fake.commands.agent_status = () => 0;
    const stop = startAgentBridge();
    const replies = new Map<number, { result?: unknown; error?: string }>();
    fake.commands.agent_reply = (a) => void replies.set(a.id, a);
    const sheets = [0, 1, 2].map((i) => new SchematicDocument({ items: [wire(0, 0, 16 * (i + 1), 0)] }, `/w/s${i}.asc`));
    for (const d of sheets) workspace.open(d);
    workspace.open(new NetlistDocument("* n\n.end\n", "/w/n.cir"));
    let next = 1;
    const ask = async (method: string, params: Record<string, unknown>) => {
      const id = next++;
      fake.emit("agent-request", { id, method, params });
      await vi.waitFor(() => expect(replies.has(id)).toBe(true));
      return replies.get(id)!;
    };
    const count = async (fn: () => Promise<unknown>) => {
      const before = fake.calls.length;
      let events = 0;
      const emit = fake.emit;
      fake.emit = (name, payload) => {
        events++;
        emit(name, payload);
      };
      await fn();
      fake.emit = emit;
      return { crossings: events + fake.calls.length - before, engine: fake.calls.slice(before).filter((c) => c.cmd === "engine").length };
    };

    // The agent side holds nothing yet: every sheet comes, netlists as text.
    const first = (await ask("snapshot", { held: {} })).result as Snap;
    expect(first.docs.map((d) => [typeof d.revision, !!d.schematic, typeof d.text])).toEqual([...sheets.map(() => ["number", true, "undefined"]), ["undefined", false, "string"]]);
    const held = { page: first.page, held: Object.fromEntries(first.docs.filter((d) => d.revision !== undefined).map((d) => [d.key, d.revision])) };

    const target = sheets[1];
    const keep = target.session.schematic().wires[0].id;
    const base = first.docs[1].schematic!;
    const steps = [1, 2, 3, 4, 5].map((n) => ({ label: `Agent: wire ${n}`, schematic: { ...base, items: [...base.items, ...Array.from({ length: n }, (_, k) => wire(0, 16 * (k + 1), 32, 16 * (k + 1)))] } }));
    const edit = await count(async () => {
      const snap = (await ask("snapshot", held)).result as Snap;
      // Nothing changed since: no document comes.
      expect(snap.docs.some((d) => d.schematic)).toBe(false);
      expect((await ask("apply", { key: target.id, steps })).result).toEqual({ saved: null });
    });
    expect(edit).toEqual({ crossings: 4, engine: 0 });
    expect(target.session.schematic().wires).toHaveLength(6);
    expect(target.session.schematic().wires[0].id).toBe(keep);
    expect(target.session.history.undoLabel()).toBe("Agent: wire 5");
    // A document without items is refused, not read as an empty sheet.
    await expect(answerAgent("apply", { key: target.id, steps: [{ schematic: { ...base, items: undefined } }] })).rejects.toThrow("step 0's schematic has no list of items");
    expect(target.session.schematic().wires).toHaveLength(6);

    // Only the changed sheet comes next time.
    const after = (await ask("snapshot", held)).result as Snap;
    expect(after.docs.filter((d) => d.schematic).map((d) => d.key)).toEqual([target.id]);
    stop();
  });
});


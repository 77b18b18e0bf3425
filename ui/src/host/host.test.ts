import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import * as host from "./host";
import { deliver, installEventEntry, listen } from "./shell";
import { dirName, extName, fileName, replaceExt, samePath } from "./paths";
import { cleanVariableName, stripLeadingMarker } from "./wave";
import { readWaveMessage } from "./waveMessage";

let fake: FakeHost;
beforeEach(() => {
  fake = installFakeHost();
  host.clearHostCaches();
});
afterEach(() => fake.uninstall());

function waveMessage(header: object, samples: number[]): Uint8Array {
  const json = new TextEncoder().encode(JSON.stringify(header));
  const start = (12 + json.length + 7) & ~7;
  const buf = new Uint8Array(start + samples.length * 8);
  const view = new DataView(buf.buffer);
  buf.set(new TextEncoder().encode("OSWV"), 0);
  view.setUint32(4, 1, true);
  view.setUint32(8, json.length, true);
  buf.set(json, 12);
  samples.forEach((v, i) => view.setFloat64(start + i * 8, v, true));
  return buf;
}

describe("host bridge", () => {
  it("rejects with the command's error text unchanged", async () => {
    const text = "/x/a.asc: Permission denied (os error 13)";
    for (const cmd of ["file_exists", "make_dir", "delete_sim_outputs", "default_paths", "plugin:dialog|open", "plugin:dialog|save"]) {
      fake.commands[cmd] = () => {
        throw new Error(text);
      };
    }
    fake.engine.schematic_open = () => {
      throw new Error(text);
    };
    fake.commands.read_file = () => {
      throw new Error(text);
    };
    const ops: Promise<unknown>[] = [
      host.fileExists("/x"),
      host.makeDir("/x"),
      host.deleteSimOutputs("/x"),
      host.defaultPaths(),
      host.openDialog({}),
      host.saveDialog({}),
      host.engineApi.openSchematic("/x/a.asc"),
      host.readFile("/x/a.asc"),
    ];
    for (const op of ops) await expect(op).rejects.toThrow(text);
    for (const op of ops) await op.catch((e) => expect(e.message).toBe(text));
  });

  it("sends engine commands and their documents through the scheme as JSON text, never as script objects", async () => {
    const items = Array.from({ length: 1000 }, (_, i) => ({ type: "wire", x1: i, y1: 0, x2: i + 16, y2: 0 }));
    fake.engine.schematic_open = () => ({ schematic: { items } });
    let saved: unknown = null;
    fake.engine.schematic_save = (a) => ((saved = a.schematic), null);
    const posted: string[] = [];
    const handler = (window as any).webkit.messageHandlers.velmora;
    const post = handler.postMessage;
    handler.postMessage = (msg: { cmd: string }) => (posted.push(msg.cmd), post(msg));
    expect((await host.engineApi.openSchematic("/a.asc")).items).toEqual(items);
    await host.engineApi.saveSchematic("/a.asc", { items });
    expect(saved).toEqual({ items });
    expect(posted).toEqual([]);
  });

  it("reads and writes bytes through the scheme", async () => {
    await host.writeFile("/tmp/ä b.cir", new TextEncoder().encode("* x\n"));
    expect(fake.text("/tmp/ä b.cir")).toBe("* x\n");
    expect([...(await host.readFile("/tmp/ä b.cir"))]).toEqual([...new TextEncoder().encode("* x\n")]);
    await expect(host.readFile("/nope")).rejects.toThrow("/nope: No such file or directory (os error 2)");
  });

  it("hands back a list from the open dialog and null when cancelled", async () => {
    fake.commands["plugin:dialog|open"] = (a) => (a.options.multiple ? ["/a", "/b"] : "/a");
    expect(await host.openDialog({ title: "Open" })).toEqual(["/a"]);
    expect(await host.openDialog({ multiple: true })).toEqual(["/a", "/b"]);
    fake.commands["plugin:dialog|open"] = () => null;
    fake.commands["plugin:dialog|save"] = () => null;
    expect(await host.openDialog({})).toBeNull();
    expect(await host.saveDialog({})).toBeNull();
    const sent = fake.calls.find((c) => c.cmd === "plugin:dialog|open")!;
    expect(sent.args.options).toMatchObject({ title: "Open", multiple: false, directory: false });
  });

  it("shares one component_db request between two callers and retries a failure", async () => {
    let n = 0;
    fake.engine.component_db = () => {
      n++;
      if (n === 2) throw new Error("busy");
      return { parts: n };
    };
    const [a, b] = await Promise.all([host.engineApi.componentDb("/lib", "res"), host.engineApi.componentDb("/lib", "res")]);
    expect(a).toBe(b);
    expect(n).toBe(1);
    await expect(host.engineApi.componentDb("/lib", "cap")).rejects.toThrow("busy");
    expect(await host.engineApi.componentDb("/lib", "cap")).toEqual({ parts: 3 });
  });

  it("stops and pauses every run without a path", async () => {
    const seen: any[] = [];
    fake.engine.sim_stop = (a) => (seen.push(a), true);
    fake.engine.sim_pause = (a) => (seen.push(a), true);
    await host.engineApi.sessionStop();
    await host.engineApi.sessionPause(undefined, true);
    expect(seen).toEqual([{}, { paused: true }]);
  });

  it("asks wave_digital only for transient .raw files", async () => {
    let asked = 0;
    fake.engine.wave_digital = () => (asked++, { runs: [{ traces: [{ name: "d", width: 1, t: [0, null], a: [1], b: [] }] }] });
    const msg = (analysis: string) =>
      waveMessage({ title: "t", analysis, complex: false, variables: [{ name: "time", kind: "time" }, { name: "V(x§out)", kind: "voltage" }], runs: [{ params: [], points: 2 }], meta: [] }, [0, 1, 2, 3]);
    fake.commands.wave_open_lazy = (a) => msg(a.path.includes("ac") ? "ac" : "tran");
    const d = await host.openWaveform("/r/a.raw");
    expect(d.variables[1].name).toBe("V(out)");
    expect(asked).toBe(1);
    expect(Array.from(d.runs[0].digital![0].t)).toEqual([0, NaN]);
    expect(Array.from(d.runs[0].digital![0].b)).toEqual([]);
    await host.openWaveform("/r/a.op.raw");
    await host.openWaveform("/r/ac.raw");
    expect(asked).toBe(1);
  });

  it("opens a large result lazily and fetches a column through wave_column", async () => {
    fake.commands.wave_open_lazy = () =>
      waveMessage({ title: "", analysis: "tran", complex: false, lazy: true, variables: [{ name: "time", kind: "time" }, { name: "V(a)", kind: "voltage" }], runs: [{ params: [], points: 2 }], meta: [] }, [0, 1]);
    fake.commands.wave_column = (a) => {
      expect(a).toEqual({ path: "/r/big.raw", var: 1 });
      return new Uint8Array(new Float64Array([5, 6]).buffer);
    };
    fake.engine.wave_digital = () => ({ runs: [] });
    const d = await host.openWaveform("/r/big.raw");
    expect(d.lazy).toBeTruthy();
    await d.lazy!.load([1]);
    expect(Array.from(d.runs[0].re[1])).toEqual([5, 6]);
  });

  it("refuses bytes through the script message", async () => {
    await expect((window as any).webkit.messageHandlers.velmora.postMessage({ cmd: "read_file", args: {} })).rejects.toBe(
      "this command answers with bytes: call it through the velmora scheme",
    );
  });

  it("tells shipped library paths without asking when it can", async () => {
    let asked = 0;
    fake.engine.library_is_shipped = () => (asked++, true);
    host.setShippedDir("c:/app/lib/sym");
    expect(host.isInShippedLibrary("C:\\App\\Lib\\SYM-IEC\\res.asy", "c:/app/lib/sym")).toBe(true);
    expect(await host.engineApi.isShippedLibrary("c:/app/lib/sym/res.asy")).toBe(true);
    expect(asked).toBe(0);
    expect(await host.engineApi.isShippedLibrary("/elsewhere/x.asy")).toBe(true);
    fake.engine.library_is_shipped = () => {
      throw new Error("x");
    };
    expect(await host.engineApi.isShippedLibrary("/elsewhere/x.asy")).toBe(false);
    expect(await host.engineApi.isShippedLibrary("")).toBe(false);
    host.setShippedDir(null);
  });
});

describe("events", () => {
  it("answers true when a listener holds the event, past a listener that throws", () => {
    installEventEntry();
    const entry = (window as unknown as { __velmoraEvent: unknown }).__velmoraEvent;
    expect(entry).toBe(deliver);
    installEventEntry();
    expect((window as unknown as { __velmoraEvent: unknown }).__velmoraEvent).toBe(entry);
    expect(deliver("close-requested", { label: "main" })).toBeUndefined();
    const seen: unknown[] = [];
    const offs = [
      listen("close-requested", () => {
        throw new Error("broken listener");
      }),
      listen("close-requested", (p) => void seen.push(p)),
      listen("close-requested", () => true),
    ];
    const quiet = console.error;
    console.error = () => {};
    try {
      expect(deliver("close-requested", { label: "main" })).toBe(true);
    } finally {
      console.error = quiet;
    }
    expect(seen).toEqual([{ label: "main" }]);
    offs.forEach((off) => off());
    expect(deliver("close-requested", { label: "main" })).toBeUndefined();
  });
});

describe("paths and names", () => {
  it.each([
    ["C:\\sim\\.hidden", ".raw", "C:\\sim\\.hidden.raw"],
    ["a/b/amp.asc", ".raw", "a/b/amp.raw"],
    ["noext", ".cir", "noext.cir"],
  ])("replaceExt(%s, %s)", (p, e, out) => expect(replaceExt(p, e)).toBe(out));

  it("splits paths on both separators", () => {
    expect(dirName("/a/b.asc")).toBe("/a");
    expect(dirName("/b.asc")).toBe("/b.asc");
    expect(dirName("b.asc")).toBe("b.asc");
    expect(fileName("C:\\x\\Amp.ASC")).toBe("Amp.ASC");
    expect(extName("C:\\x\\Amp.ASC")).toBe(".asc");
    expect(extName("/x/.bashrc")).toBe("");
  });

  it("compares paths case-sensitively", () => {
    expect(samePath("/x/Amp.asc", "/x/amp.asc")).toBe(false);
    expect(samePath("/x/amp.asc", "/x/amp.asc")).toBe(true);
  });

  it("cleans section-sign markers", () => {
    expect(cleanVariableName("V(x§out)")).toBe("V(out)");
    expect(cleanVariableName("V(xout)")).toBe("V(xout)");
    expect(cleanVariableName("I(R§a,b§c)")).toBe("I(a,c)");
    expect(cleanVariableName("V(ab§c)")).toBe("V(ab§c)");
    expect(stripLeadingMarker("x§out")).toBe("out");
  });

  it("refuses damaged waveform messages", () => {
    expect(() => readWaveMessage(new TextEncoder().encode("NOPE00000000"), "")).toThrow("not a OSWV buffer");
    const m = waveMessage({ runs: [{ points: 5 }], variables: [{ name: "t", kind: "time" }] }, [1]);
    expect(() => readWaveMessage(m, "")).toThrow("truncated");
  });
});

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { NetlistDocument } from "../netlist/document";
import { workspace } from "../documents/workspace";
import { deliver } from "../host/shell";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { dockBack, floatDocument, floatLabel, floatOptions, listenForDocking } from "./float";

let fake: FakeHost;
beforeEach(() => {
  fake = installFakeHost();
  fake.commands["plugin:webview|create_webview_window"] = () => null;
  fake.commands["plugin:event|emit_to"] = () => null;
  fake.commands["plugin:window|close"] = () => null;
});
afterEach(() => {
  for (const d of workspace.allDocs()) workspace.close(d.id);
  fake.uninstall();
});

describe("floating windows", () => {
  it("labels two floats of one millisecond apart, with only the letters the shell takes", () => {
    const a = floatLabel(1000), b = floatLabel(1000);
    expect(a).not.toBe(b);
    for (const l of [a, b]) expect(l).toMatch(/^float-1000-\d+$/);
  });

  it.each(["/w/a..b/x.asc", "/w/100%/r#1?.asc", "/w/Schaltplän/ü.asc", "C:\\w\\x.asc"])("carries %s in the query only", (path) => {
    const o = floatOptions(path, "float-1-1");
    const url = new URL(o.url, "velmora://localhost/");
    expect(url.pathname).toBe("/index.html");
    expect(url.searchParams.get("float")).toBe(path);
    expect(o).toMatchObject({ width: 1100, height: 760 });
    expect(o.title.endsWith(" - Velmora")).toBe(true);
  });

  it("saves an unsaved document first and keeps it when the save is cancelled", async () => {
    const doc = new NetlistDocument("* n\n", null);
    workspace.open(doc);
    expect(await floatDocument(doc, async () => false)).toBe(false);
    expect(workspace.docs.has(doc.id)).toBe(true);
    expect(fake.calls.some((c) => c.cmd === "plugin:webview|create_webview_window")).toBe(false);
    expect(
      await floatDocument(doc, async (d) => {
        d.path = "/w/n.cir";
        return true;
      }),
    ).toBe(true);
    expect(workspace.docs.has(doc.id)).toBe(false);
    const made = fake.calls.find((c) => c.cmd === "plugin:webview|create_webview_window")!;
    expect(made.args.options.url).toBe("index.html?float=%2Fw%2Fn.cir");
  });

  it("docks back through the main window, which opens each path it is handed", async () => {
    await dockBack("/w/x y.asc");
    expect(fake.calls.map((c) => c.cmd).slice(-2)).toEqual(["plugin:event|emit_to", "plugin:window|close"]);
    expect(fake.calls.at(-2)!.args).toEqual({ target: "main", event: "ostrel:dock", payload: "/w/x y.asc" });
    const opened: string[] = [];
    const off = listenForDocking((p) => opened.push(p));
    deliver("ostrel:dock", "/w/x y.asc");
    deliver("ostrel:dock", 42);
    off();
    expect(opened).toEqual(["/w/x y.asc"]);
  });
});

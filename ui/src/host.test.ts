import { afterEach, describe, expect, it, vi } from "vitest";
import { dispatch, invoke, invokeRaw, listen } from "./host";

describe("host", () => {
  afterEach(() => {
    delete window.webkit;
    vi.unstubAllGlobals();
  });

  it("sends calls through the script-message handler", async () => {
    const postMessage = vi.fn().mockResolvedValue(["/a.cir"]);
    window.webkit = { messageHandlers: { velmora: { postMessage } } };
    await expect(invoke("take_pending_opens")).resolves.toEqual(["/a.cir"]);
    expect(postMessage).toHaveBeenCalledWith({ cmd: "take_pending_opens", args: {} });
  });

  it("fails calls outside the program", async () => {
    await expect(invoke("x")).rejects.toThrow("not running inside Velmora");
  });

  it("posts raw bodies to the scheme and reads the answer by its type", async () => {
    const fetch = vi.fn(async () => new Response("null", { headers: { "content-type": "application/json" } }));
    vi.stubGlobal("fetch", fetch);
    await expect(invokeRaw("write_file", new Uint8Array([1]), { "x-path": "a" })).resolves.toBeNull();
    expect(fetch).toHaveBeenCalledWith("velmora://localhost/__cmd/write_file", {
      method: "POST",
      body: new Uint8Array([1]),
      headers: { "x-path": "a" },
    });
    vi.stubGlobal("fetch", async () => new Response("a.cir: No such file", { status: 400 }));
    await expect(invokeRaw("read_file", "{}")).rejects.toThrow("a.cir: No such file");
  });

  it("answers true when a listener holds the event", async () => {
    expect(window.__velmoraEvent).toBe(dispatch);
    expect(dispatch("close-requested", {})).toBe(false);
    const off = listen("close-requested", () => true);
    const quiet = listen("close-requested", () => undefined);
    expect(dispatch("close-requested", { label: "main" })).toBe(true);
    off();
    const later = listen("close-requested", () => Promise.resolve(true));
    await expect(dispatch("close-requested", {})).resolves.toBe(true);
    later();
    const failing = listen("close-requested", () => Promise.reject(new Error("x")));
    await expect(dispatch("close-requested", {})).resolves.toBe(false);
    failing();
    quiet();
  });
});

import { beforeEach, expect, it, vi } from "vitest";

const host = vi.hoisted(() => ({
  settings: { updates: true, analytics: false, analyticsUnderTest: false },
  found: null as { version: string; notes: string } | null,
  events: [] as unknown[],
  relaunch: vi.fn(async () => {}),
}));
vi.mock("../host/build", async (orig) => ({ ...(await orig<typeof import("../host/build")>()), buildSettings: async () => host.settings }));
vi.mock("../host/updater", () => ({
  checkForUpdate: async () => host.found,
  downloadAndInstall: async (on: (e: unknown) => void) => host.events.forEach(on),
  relaunch: host.relaunch,
}));

import { toasts } from "../dialogs/toasts";
import { checkForUpdates, installUpdate, statusText, updateState } from "./updates";

const shown = () => toasts.get().map((t) => t.message);
const states: string[] = [];
updateState.subscribe(() => states.push(statusText(updateState.get(), true)));

beforeEach(() => {
  toasts.set([]);
  states.length = 0;
  updateState.set({ kind: "idle" });
  host.settings.updates = true;
  host.found = null;
});

it("says nothing on a quiet check without an update, and offers an update even when quiet", async () => {
  await checkForUpdates({ quiet: true });
  expect(updateState.get()).toEqual({ kind: "current" });
  expect(shown()).toEqual([]);
  host.found = { version: "0.2.0", notes: "" };
  await checkForUpdates({ quiet: true });
  expect(shown()).toEqual(["Velmora 0.2.0 is available"]);
  expect(toasts.get()[0].actions.map((a) => a.label)).toEqual(["Install and Restart"]);
});

it("shows the percentage only when the size is known, then restarts", async () => {
  host.found = { version: "0.2.0", notes: "" };
  await checkForUpdates({ quiet: true });
  host.events = [{ event: "Started", data: { contentLength: 0 } }, { event: "Progress", data: { chunkLength: 50 } }];
  await installUpdate();
  expect(states).toContain("Downloading…");
  expect(states.some((s) => s.includes("%"))).toBe(false);
  // A real install never returns: the program restarts. Here it returns, so start over.
  updateState.set({ kind: "idle" });
  await checkForUpdates({ quiet: true });
  states.length = 0;
  host.events = [{ event: "Started", data: { contentLength: 200 } }, { event: "Progress", data: { chunkLength: 50 } }, { event: "Progress", data: { chunkLength: 150 } }];
  await installUpdate();
  expect(states).toEqual(["Downloading…", "Downloading… 25%", "Downloading… 100%"]);
  expect(host.relaunch).toHaveBeenCalledTimes(2);
});

it("says where updates come from in a build without an update address", async () => {
  host.settings.updates = false;
  await checkForUpdates();
  expect(shown()).toEqual(["Updates come with the desktop app's release builds"]);
  expect(statusText({ kind: "idle" }, false)).toBe("Development builds don't update.");
});

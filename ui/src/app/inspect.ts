// window.velmoraInspect: a read-only view of what the window shows, for
// end-to-end checks of the shipped page. It holds nothing an attached agent
// can't already see, and nothing in it changes state.
import { workspace } from "../documents/workspace";
import { frameTimes } from "./views";
import { nativeMenuForTests } from "../menus/native";

function deepFreeze<T>(v: T): T {
  if (v && typeof v === "object") {
    for (const x of Object.values(v)) deepFreeze(x);
    Object.freeze(v);
  }
  return v;
}

// What the content policy refused since the script started: the directive
// and what it blocked, so a check can see the shipped page stays inside it.
const policyViolations: string[] = [];

export function inspectSnapshot() {
  return deepFreeze({
    docs: workspace.allDocs().map((d) => ({
      id: d.id,
      kind: d.kind,
      title: d.title,
      path: d.path,
      dirty: d.isDirty,
      summary: structuredClone(d.summary()),
    })),
    active: workspace.activeDoc()?.id ?? null,
    frames: Object.fromEntries(frameTimes),
    menu: nativeMenuForTests
      ? { builds: nativeMenuForTests.builds, held: nativeMenuForTests.held, lastCheckMs: nativeMenuForTests.lastCheckMs, lastBuildMs: nativeMenuForTests.lastBuildMs, items: nativeMenuForTests.shown }
      : null,
    policyViolations: [...policyViolations],
  });
}

export function installInspect(): void {
  const target = window as unknown as { velmoraInspect?: unknown };
  if (target.velmoraInspect) return;
  document.addEventListener("securitypolicyviolation", (e) => {
    if (policyViolations.length < 100) policyViolations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  const api = Object.freeze({
    get docs() {
      return inspectSnapshot().docs;
    },
    get active() {
      return inspectSnapshot().active;
    },
    get frames() {
      return inspectSnapshot().frames;
    },
    get menu() {
      return inspectSnapshot().menu;
    },
    get policyViolations() {
      return inspectSnapshot().policyViolations;
    },
    snapshot: inspectSnapshot,
  });
  Object.defineProperty(window, "velmoraInspect", { value: api, writable: false, configurable: false, enumerable: false });
}

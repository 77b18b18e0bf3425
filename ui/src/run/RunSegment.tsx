// The run segment of the status bar: what the active design's simulation is
// doing, with Pause and Stop while it runs and a menu of what comes next.
import { useEffect, useRef, useState } from "react";
import { Loader2, Pause, Play, Square } from "lucide-react";
import { bottomShows, requestPanel } from "../commands/panelRequests";
import { runCommand } from "../commands/dispatch";
import { keyHintText } from "../commands/keyHints";
import { popupStore, showPopupMenu, type MenuEntry } from "../dialogs/popup";
import { tipHandlers } from "../icons/tooltip";
import { fileName } from "../host/paths";
import { useStore } from "../settings/useStore";
import { runState, type PublishedRun } from "./service";
import { elapsedText, progressDetail, stoppedText } from "./texts";

export interface SegmentView {
  state: "running" | "stopped" | "done" | "failed" | "never";
  text: string;
  tip: string;
}

/** The words of the segment for a published run state. */
export function segmentView(r: PublishedRun): SegmentView {
  const others = r.running ? r.jobs - 1 : r.jobs;
  const extra = (r.runNumber > 1 ? ` · run ${r.runNumber}` : "") + (others > 0 ? ` · +${others} running` : "");
  if (r.running) {
    const head = r.stopping ? "Stopping" : r.paused ? "Paused" : "Simulating";
    const detail = progressDetail(r);
    return {
      state: "running",
      text: `${head} ${r.source ? fileName(r.source) : ""}${detail ? " · " + detail : ""}${extra}`,
      tip: keyHintText("Run ([[sim.run]]) pauses or resumes · Stop ([[sim.stop]]) keeps the results so far"),
    };
  }
  const last = r.last;
  if (!last) return { state: "never", text: "Not simulated", tip: "Click to run or set up the simulation" };
  if (last.stopped) return { state: "stopped", text: stoppedText(last.kind, last.stoppedAt) + extra, tip: "Stopped by you; the results so far are kept. Click for the log and results." };
  if (last.ok) {
    const w = last.warnings ? ` · ${last.warnings} ${last.warnings === 1 ? "warning" : "warnings"}` : "";
    return { state: "done", text: `Done in ${elapsedText(last.elapsedMs)}${w}`, tip: "Click for the log and results" };
  }
  return { state: "failed", text: `Simulation failed${last.message ? ": " + last.message : ""}`, tip: last.message ? `${last.message} (click for the log)` : "Click for the log" };
}

function menuFor(r: PublishedRun): MenuEntry[] {
  const logShown = () => bottomShows("log");
  const log = (bold = false): MenuEntry => ({ label: "SPICE Log", bold, checked: bold ? undefined : logShown(), run: () => requestPanel("log", true) });
  if (r.running) return [{ command: "sim.pause" }, { command: "sim.stop" }, { separator: true }, log(), { command: "sim.clearWaveforms" }];
  if (r.last)
    return [log(true), { command: "view.logDocument" }, { command: "view.panelMeas", label: "Measurements" }, { command: "view.panelOp", label: "Operating Point" }, { separator: true }, { command: "sim.run", label: "Run Again" }, { command: "sch.configureAnalysis" }];
  return [{ command: "sim.run", bold: true }, { command: "sch.configureAnalysis" }, { separator: true }, { command: "sim.settings" }];
}

export function RunSegment() {
  const r = useStore(runState);
  const [, tick] = useState(0);
  const ref = useRef<HTMLSpanElement>(null);
  const closedAt = useRef(0);
  useEffect(() => {
    if (!r.running) return;
    const t = setInterval(() => tick((n) => n + 1), 250);
    return () => clearInterval(t);
  }, [r.running]);
  useEffect(
    () =>
      popupStore.subscribe(() => {
        if (!popupStore.get() && ref.current?.classList.contains("menu-open")) {
          ref.current.classList.remove("menu-open");
          closedAt.current = performance.now();
        }
      }),
    [],
  );
  const v = segmentView(r);
  const open = () => {
    const el = ref.current;
    if (!el || performance.now() - closedAt.current < 250) return;
    const box = el.getBoundingClientRect();
    el.classList.add("menu-open");
    showPopupMenu(box.left, box.top - 2, menuFor(r), { label: v.tip });
  };
  const pct = r.running && typeof r.progress === "number" ? Math.round(Math.min(1, Math.max(0, r.progress)) * 100) : null;
  return (
    <span ref={ref} className={`vm-status-item run-segment ${v.state}`} data-run-state={v.state} {...tipHandlers({ title: v.tip })} onClick={open}>
      {r.running ? r.paused ? <Pause size={12} /> : <Loader2 size={12} className="run-spin" /> : null}
      <span className="run-text">{v.text.split(" · ")[0]}</span>
      {pct !== null ? (
        <span className="run-bar" aria-label={`${pct}%`}>
          <span style={{ width: `${pct}%` }} />
        </span>
      ) : null}
      {v.text.includes(" · ") ? <span className="run-detail">{v.text.split(" · ").slice(1).join(" · ")}</span> : null}
      {r.running ? (
        <>
          <button type="button" className="vm-icon-btn run-btn" aria-label={r.paused ? "Resume simulation" : "Pause simulation"} onClick={(e) => (e.stopPropagation(), runCommand("sim.pause"))}>
            {r.paused ? <Play size={11} /> : <Pause size={11} />}
            {r.paused ? "Resume" : "Pause"}
          </button>
          <button type="button" className="vm-icon-btn run-btn" aria-label="Stop simulation" onClick={(e) => (e.stopPropagation(), runCommand("sim.stop"))}>
            <Square size={10} />
            Stop
          </button>
        </>
      ) : null}
    </span>
  );
}

// The run segment of the status bar: what the active design's simulation is
// doing, with Pause and Stop while it runs and a menu of what comes next.
import { useEffect, useRef, useState, type MouseEvent } from "react";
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
  /** The run number and the other runs, each with its own tooltip; their words end `text`. */
  counts: { text: string; tip: string }[];
}

/** The words of the segment for a published run state. */
export function segmentView(r: PublishedRun): SegmentView {
  return { ...segmentWords(r), counts: r.running || r.last?.stopped ? runCounts(r) : [] };
}

function runCounts(r: PublishedRun): SegmentView["counts"] {
  const others = r.running ? r.jobs - 1 : r.jobs;
  const out: SegmentView["counts"] = [];
  if (r.runNumber > 1) out.push({ text: `run ${r.runNumber}`, tip: "Runs of this document in this session" });
  if (others > 0) out.push({ text: `+${others} running`, tip: "Other documents are simulating too" });
  return out;
}

function segmentWords(r: PublishedRun): Omit<SegmentView, "counts"> {
  const extra = runCounts(r).map((c) => ` · ${c.text}`).join("");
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
  // The counts come last in the words and show on their own, each with its tooltip.
  const words = v.text.split(" · ");
  const detail = words.slice(1, words.length - v.counts.length).join(" · ");
  const segmentTip = tipHandlers({ title: v.tip });
  // Back on the segment from a count, the segment's own tooltip again.
  const countTip = (title: string) => {
    const own = tipHandlers({ title });
    return { ...own, onMouseLeave: (e: MouseEvent<HTMLElement>) => (own.onMouseLeave(), ref.current?.contains(e.relatedTarget as Node | null) && segmentTip.onMouseEnter({ ...e, currentTarget: ref.current })) };
  };
  const pct = r.running && typeof r.progress === "number" ? Math.round(Math.min(1, Math.max(0, r.progress)) * 100) : null;
  return (
    <span ref={ref} className={`vm-status-item run-segment ${v.state}`} data-run-state={v.state} {...segmentTip} onClick={open}>
      {r.running ? r.paused ? <Pause size={12} /> : <Loader2 size={12} className="run-spin" /> : null}
      <span className="run-text">{v.text.split(" · ")[0]}</span>
      {pct !== null ? (
        <span className="run-bar" aria-label={`${pct}%`}>
          <span style={{ width: `${pct}%` }} />
        </span>
      ) : null}
      {detail ? <span className="run-detail">{detail}</span> : null}
      {v.counts.map((c) => (
        <span key={c.tip} className="run-detail run-count" {...countTip(c.tip)}>
          {c.text}
        </span>
      ))}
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

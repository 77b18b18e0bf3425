// The step key of stepped data: one button per step, folded to one row.
import { useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { type PlotColours } from "./colours";
import { runLabel } from "./data";
import type { WaveModel } from "./model";
import { keyHintText } from "./keyHints";
import { moreText, stepKeyClick, stepKeyFit } from "./stepKey";
import { type Pane, type PaneModel } from "./viewState";
import { textWidth } from "./textWidth";

export function StepKey({ m, pane, pm, colours }: { m: WaveModel; pane: Pane; pm: PaneModel; colours: PlotColours }) {
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const [open, setOpen] = useState(false);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setWidth(el.clientWidth);
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setWidth(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  const count = m.ds.runs.length;
  const labels = m.ds.runs.map((r, i) => runLabel(r.params, i));
  const font = `11px ${colours.style.font}`;
  const fit = open || !width ? count : stepKeyFit(labels.map((l) => textWidth(l, font)), (h) => textWidth(moreText(h), font) + 14, width);
  const shown = pm.runs;
  const toggle = (i: number, alt: boolean) => {
    const next = stepKeyClick(shown, count, i, alt);
    if (!next) return;
    const perPane = m.state.panes.length > 1 && !!pane.steps;
    m.setSteps(next, perPane ? { paneId: pane.id } : {});
  };
  return (
    <div className="wv-stepkey" ref={ref} role="group" aria-label="Step colours" style={{ fontFamily: colours.style.font }}>
      <span className="wv-stepkey-title">Steps</span>
      {labels.slice(0, fit).map((label, i) => (
        <button
          type="button"
          key={i}
          className={`wv-stepkey-item${shown.includes(i) ? "" : " off"}`}
          style={{ "--c": colours.step(i) } as CSSProperties}
          title={`${label} (step ${i + 1} of ${count})\n${keyHintText("Click: show/hide · Alt+click: show only this step")}`}
          onClick={(e) => toggle(i, e.altKey)}
        >
          {label}
        </button>
      ))}
      {fit < count ? (
        <button type="button" className="wv-stepkey-more" title="Show every step in the key" onClick={() => setOpen(true)}>
          {moreText(count - fit)}
        </button>
      ) : null}
      {open ? (
        <button type="button" className="wv-stepkey-more" title="Fold the key back into one row" onClick={() => setOpen(false)}>
          Fewer
        </button>
      ) : null}
    </div>
  );
}

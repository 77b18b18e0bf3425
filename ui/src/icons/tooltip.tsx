// One rich tooltip for the whole interface: title, key, description and why a command is off.
import { useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import { ValueStore } from "../settings/observable";
import { useStore } from "../settings/useStore";

export interface TipContent {
  title: string;
  shortcut?: string;
  description?: string;
  disabledReason?: string;
}
export interface VisibleTip extends TipContent {
  x: number;
  y: number;
  top: number;
}

export const tipStore = new ValueStore<VisibleTip | null>(null);
const DELAY = 550;
const WARM_DELAY = 60;
const WARM_MS = 800;
let pending: ReturnType<typeof setTimeout> | null = null;
let hiddenAt = -Infinity;

function schedule(tip: VisibleTip): void {
  if (pending) clearTimeout(pending);
  const warm = performance.now() - hiddenAt < WARM_MS;
  pending = setTimeout(() => {
    pending = null;
    tipStore.set(tip);
  }, warm ? WARM_DELAY : DELAY);
}

export function hideTip(): void {
  if (pending) {
    clearTimeout(pending);
    pending = null;
  }
  if (tipStore.get()) {
    tipStore.set(null);
    hiddenAt = performance.now();
  }
}

export function showTipAt(x: number, y: number, content: TipContent): void {
  schedule({ ...content, x: x + 12, y: y + 18, top: y - 8 });
}

export function tipHandlers(content: TipContent) {
  return {
    onMouseEnter(e: MouseEvent<HTMLElement>) {
      const r = e.currentTarget.getBoundingClientRect();
      schedule({ ...content, x: r.left, y: r.bottom + 6, top: r.top });
    },
    onMouseLeave: hideTip,
    onMouseDown: hideTip,
  };
}

/** Where the box goes: kept 6 px inside the window, flipped above its control near the bottom. */
export function placeTip(tip: VisibleTip, w: number, h: number, winW: number, winH: number): { left: number; top: number } {
  const left = Math.max(6, Math.min(tip.x, winW - 6 - w));
  const top = tip.y + h > winH - 6 ? tip.top - h - 6 : tip.y;
  return { left, top };
}

export function TipHost() {
  const tip = useStore(tipStore);
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    setPos(null);
    if (!tip || !ref.current) return;
    const r = ref.current.getBoundingClientRect();
    setPos(placeTip(tip, r.width, r.height, window.innerWidth, window.innerHeight));
  }, [tip]);
  if (!tip) return null;
  return (
    <div
      ref={ref}
      className="vm-tip"
      role="tooltip"
      style={pos ? { left: pos.left, top: pos.top } : { left: tip.x, top: tip.y, visibility: "hidden" }}
    >
      <div className="vm-tip-title">
        <span>{tip.title}</span>
        {tip.shortcut ? <span className="vm-kbd">{tip.shortcut}</span> : null}
      </div>
      {tip.description ? <div className="vm-tip-desc">{tip.description}</div> : null}
      {tip.disabledReason ? <div className="vm-tip-off">{tip.disabledReason}</div> : null}
    </div>
  );
}

// The small plot of the Colors page: drawn from the waveform slots, and the
// slot under a click.
export const PREVIEW_W = 380;
export const PREVIEW_H = 210;
const INSET = { left: 44, top: 14, right: 12, bottom: 28 };

interface Area {
  x: number;
  y: number;
  w: number;
  h: number;
}
const area = (): Area => ({ x: INSET.left, y: INSET.top, w: PREVIEW_W - INSET.left - INSET.right, h: PREVIEW_H - INSET.top - INSET.bottom });

const curve = (k: number, r: number) => 0.5 - 0.36 * Math.sin(r * Math.PI * (2 + 0.6 * k) + 1.1 * k) * Math.exp(-0.5 * k * r);
const CURSORS: [string, number][] = [
  ["wave-cursor-1", 0.3],
  ["wave-cursor-2", 0.72],
];

export function drawWavePreview(g: CanvasRenderingContext2D, colour: (slot: string) => string, font: string): void {
  const a = area();
  g.fillStyle = colour("wave-bg");
  g.fillRect(0, 0, PREVIEW_W, PREVIEW_H);
  g.strokeStyle = colour("wave-grid");
  g.lineWidth = 1;
  g.beginPath();
  for (let i = 1; i < 10; i++) {
    const x = Math.round(a.x + (a.w * i) / 10) + 0.5;
    g.moveTo(x, a.y);
    g.lineTo(x, a.y + a.h);
  }
  for (let i = 1; i < 6; i++) {
    const y = Math.round(a.y + (a.h * i) / 6) + 0.5;
    g.moveTo(a.x, y);
    g.lineTo(a.x + a.w, y);
  }
  g.stroke();
  g.strokeStyle = colour("wave-axis");
  g.strokeRect(a.x + 0.5, a.y + 0.5, a.w, a.h);
  g.fillStyle = colour("wave-text");
  g.font = `11px ${font}`;
  g.textAlign = "right";
  g.textBaseline = "middle";
  [["1V", 0], ["0V", 0.5], ["-1V", 1]].forEach(([t, f]) => g.fillText(t as string, a.x - 4, a.y + a.h * (f as number)));
  g.textAlign = "center";
  g.textBaseline = "top";
  [["0ms", 0], ["0.5ms", 0.5], ["1ms", 1]].forEach(([t, f]) => g.fillText(t as string, a.x + a.w * (f as number), a.y + a.h + 6));
  g.lineWidth = 1.5;
  for (let k = 0; k < 4; k++) {
    g.strokeStyle = colour(`trace-${k}`);
    g.beginPath();
    for (let i = 0; i <= 120; i++) {
      const r = i / 120;
      const x = a.x + r * a.w;
      const y = a.y + curve(k, r) * a.h;
      if (i) g.lineTo(x, y);
      else g.moveTo(x, y);
    }
    g.stroke();
  }
  g.lineWidth = 1;
  g.setLineDash([4, 3]);
  for (const [slot, f] of CURSORS) {
    g.strokeStyle = colour(slot);
    const x = a.x + a.w * f;
    g.beginPath();
    g.moveTo(x, a.y);
    g.lineTo(x, a.y + a.h);
    g.stroke();
  }
  g.setLineDash([]);
}

/** The slot drawn at a point of the sample plot (canvas coordinates). */
export function waveSlotAt(x: number, y: number): string {
  const a = area();
  if (x < a.x - 2 || y > a.y + a.h + 2) return "wave-text";
  const nearFrame = Math.abs(x - a.x) <= 3 || Math.abs(x - (a.x + a.w)) <= 3 || Math.abs(y - a.y) <= 3 || Math.abs(y - (a.y + a.h)) <= 3;
  if (nearFrame) return "wave-axis";
  const r = (x - a.x) / a.w;
  if (r >= 0 && r <= 1) {
    for (let k = 0; k < 4; k++) if (Math.abs(a.y + curve(k, r) * a.h - y) <= 5) return `trace-${k}`;
  }
  for (const [slot, f] of CURSORS) if (Math.abs(x - (a.x + a.w * f)) <= 3) return slot;
  for (let i = 1; i < 10; i++) if (Math.abs(x - (a.x + (a.w * i) / 10)) <= 2) return "wave-grid";
  for (let i = 1; i < 6; i++) if (Math.abs(y - (a.y + (a.h * i) / 6)) <= 2) return "wave-grid";
  return "wave-bg";
}

// The schematic view's drawn pointer pictures: small SVG images whose hot
// spot is the tool's point, each with a standard cursor to fall back on.
import type { ProbeKind } from "./probing";

const svg = (body: string) => `data:image/svg+xml,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke-linecap="round" stroke-linejoin="round">${body}</svg>`)}`;
const cursor = (body: string, x: number, y: number, fallback: string) => `url("${svg(body)}") ${x} ${y}, ${fallback}`;

// Outlined in white so each shows on dark and light sheets alike.
const ink = (d: string) => `<path d="${d}" stroke="#fff" stroke-width="3.5"/><path d="${d}" stroke="#111" stroke-width="1.5"/>`;

/** Wire tool and unconnected pins: the tip at the top left. */
export const PENCIL = cursor(`${ink("M2 2 L5 9 L17 21 L21 17 L9 5 Z M5 9 L9 5")}`, 2, 2, "crosshair");
/** Delete tool: the blades cross at the point. */
export const SCISSORS = cursor(`${ink("M5 2 L15 15 M15 2 L5 15")}<circle cx="5" cy="18" r="3" stroke="#111" stroke-width="1.5" fill="#fff"/><circle cx="15" cy="18" r="3" stroke="#111" stroke-width="1.5" fill="#fff"/>`, 10, 8, "crosshair");

/** The probe's cursors: a probe tip for voltages, a clamp-on meter for currents, a thermometer for power; the point at the bottom left. */
export const PROBE_CURSORS: Record<ProbeKind, string> = {
  voltage: cursor(`<path d="M1 23l5-9 10-10 4 4-10 10z" fill="#d13438" stroke="#fff" stroke-width="1.2"/><path d="M16 4l4 4" stroke="#222" stroke-width="2"/>`, 1, 22, "crosshair"),
  current: cursor(`<circle cx="13" cy="11" r="8" stroke="#d13438" stroke-width="3"/><path d="M1 23l6-6" stroke="#222" stroke-width="2"/><path d="M9 11h7m-3-3l3 3-3 3" stroke="#222" stroke-width="1.6"/>`, 1, 22, "crosshair"),
  power: cursor(`<rect x="10" y="1" width="6" height="16" rx="3" fill="#fff" stroke="#d13438" stroke-width="1.6"/><circle cx="13" cy="19" r="4" fill="#d13438"/><path d="M13 17V7" stroke="#d13438" stroke-width="2"/><path d="M1 23l7-3" stroke="#222" stroke-width="1.5"/>`, 1, 22, "crosshair"),
};

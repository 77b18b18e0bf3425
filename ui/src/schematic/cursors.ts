// The schematic view's drawn pointer pictures: small SVG images whose hot
// spot is the tool's point, each with a standard cursor to fall back on.
const svg = (body: string) => `data:image/svg+xml,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke-linecap="round" stroke-linejoin="round">${body}</svg>`)}`;
const cursor = (body: string, x: number, y: number, fallback: string) => `url("${svg(body)}") ${x} ${y}, ${fallback}`;

// Outlined in white so each shows on dark and light sheets alike.
const ink = (d: string) => `<path d="${d}" stroke="#fff" stroke-width="3.5"/><path d="${d}" stroke="#111" stroke-width="1.5"/>`;

/** Wire tool and unconnected pins: the tip at the top left. */
export const PENCIL = cursor(`${ink("M2 2 L5 9 L17 21 L21 17 L9 5 Z M5 9 L9 5")}`, 2, 2, "crosshair");
/** Delete tool: the blades cross at the point. */
export const SCISSORS = cursor(`${ink("M5 2 L15 15 M15 2 L5 15")}<circle cx="5" cy="18" r="3" stroke="#111" stroke-width="1.5" fill="#fff"/><circle cx="15" cy="18" r="3" stroke="#111" stroke-width="1.5" fill="#fff"/>`, 10, 8, "crosshair");

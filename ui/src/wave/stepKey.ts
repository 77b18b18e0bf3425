// Pure parts of the view frame: which steps a step-key click shows, how many
// key items fit one row, and how a splitter shares two panes' height.

/** A click toggles one step; Alt+click shows only it, or all again when it already is the only one. */
export function stepKeyClick(shown: number[], all: number, step: number, alt: boolean): number[] | null {
  const everything = Array.from({ length: all }, (_, i) => i);
  if (alt) return shown.length === 1 && shown[0] === step ? everything : [step];
  const next = shown.includes(step) ? shown.filter((s) => s !== step) : [...shown, step].sort((a, b) => a - b);
  return next.length ? next : null;
}

/** How many leading items fit, leaving room for the "more" button when not all do. */
export function stepKeyFit(labelWidths: number[], moreWidth: (hidden: number) => number, width: number): number {
  const room = width - 130;
  let used = 0;
  let count = 0;
  for (const w of labelWidths) {
    if (used + w + 31 > room) break;
    used += w + 31;
    count++;
  }
  if (count === labelWidths.length) return count;
  while (count > 0 && used + moreWidth(labelWidths.length - count) > room) {
    count--;
    used -= labelWidths[count] + 31;
  }
  return count;
}

export function moreText(hidden: number): string {
  return `+${hidden} more…`;
}

/** New pixel heights and weights of two panes when their boundary moves by dy; both keep 60 px. */
export function splitWeights(hu: number, hl: number, wu: number, wl: number, dy: number): [number, number] {
  const sum = hu + hl;
  const upper = Math.max(60, Math.min(sum - 60, hu + dy));
  return [((wu + wl) * upper) / sum, ((wu + wl) * (sum - upper)) / sum];
}

// The step key's pure parts: which steps a click shows, and how many items fit one row.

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

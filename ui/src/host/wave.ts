// The cleaning of variable names: the section-sign markers the engine puts
// in names go before any part of the page sees them.

const MARKER = /(^|[(:,\s])[A-Za-z]§/g;

/** V(x§out) reads V(out): the section-sign markers the engine puts in names go. */
export function cleanVariableName(name: string): string {
  if (!name.includes("§")) return name;
  return name.replace(MARKER, "$1");
}

/** Strips only a marker at the very start of a text. */
export function stripLeadingMarker(text: string): string {
  return /^[A-Za-z]§/.test(text) ? text.slice(2) : text;
}

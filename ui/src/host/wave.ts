// The cleaning of variable names: the section-sign markers the engine puts
// in names go before any part of the page sees them.

const MARKER = /(^|[(:,\s])[A-Za-z]§/g;

/** V(x§out) reads V(out): the section-sign markers the engine puts in names go. */
export function cleanVariableName(name: string): string {
  if (!name.includes("§")) return name;
  return name.replace(MARKER, "$1");
}

/**
 * Looks a name up as the engine does: as given, then without the engine's
 * markers (I(X§?) for the part named X§? reads the variable the page shows
 * without them).
 */
export function findByName<T>(name: string, find: (spelling: string) => T | undefined): T | undefined {
  const found = find(name);
  return found === undefined && name.includes("§") ? find(cleanVariableName(name)) : found;
}

/** Strips only a marker at the very start of a text. */
export function stripLeadingMarker(text: string): string {
  return /^[A-Za-z]§/.test(text) ? text.slice(2) : text;
}

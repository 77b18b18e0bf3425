// What the page's recovery copies mean to agents. The documents the window
// is asking the user whether to restore: until the user has answered and
// the kept copies are back in their tabs, nothing an agent asks may open,
// change, save, run, close or read them (the file on disk is not what the
// user had). And an agent's edit is told "applied" only once it is in the
// copies, so that a page that dies right after gives it back.

/** The paths the offer names, with the names it shows for them. */
let offered = new Map<string, string>();
// While the page has not yet read its recovery file, no path is known to be free.
let reading: Promise<void> = Promise.resolve();
let doneReading: (() => void) | null = null;

/** Start-up has begun reading the recovery file: requests wait for what it holds. */
export function readingOffer(): void {
  if (doneReading) return;
  reading = new Promise<void>((resolve) => (doneReading = resolve));
}

/** The offer names these documents (path to the name it shows), or none any more. */
export function setOffered(entries: Iterable<[string, string]>): void {
  offered = new Map(entries);
  doneReading?.();
  doneReading = null;
}

/** Resolves once the page knows what its restore offer names. */
export function offerKnown(): Promise<void> {
  return reading;
}

/** The paths and names of the documents the offer names now. */
export function offeredDocs(): { path: string; title: string }[] {
  return [...offered].map(([path, title]) => ({ path, title }));
}

/** What an agent hears when it reaches for a document the offer names. */
export function offerRefusal(titles: string[]): string {
  return `the window is asking the user whether to restore unsaved changes of ${titles.join(", ")}; call again once they have answered`;
}

/** Throws the refusal when a path is one the offer names. */
export function refuseIfOffered(path: string | null | undefined): void {
  const title = path ? offered.get(path) : undefined;
  if (title !== undefined) throw new Error(offerRefusal([title]));
}

let writeCopies: () => Promise<void> = () => Promise.resolve();

/** The recovery copies are kept by this writer from now on (none: nothing to write). */
export function keepCopiesWith(write: (() => Promise<void>) | null): void {
  writeCopies = write ?? (() => Promise.resolve());
}

/** Writes the recovery copies as the documents stand now. */
export function writeCopiesNow(): Promise<void> {
  return writeCopies();
}

// Every button, menu item and key runs commands through here.
import { executeCommand } from "./registry";

const WINDOW_MS = 60;
let last = { id: "", time: -Infinity };

/** Runs a command, but the same id only once within 60 ms (a click and its key arriving together). */
export function runCommand(id: string, now: number = performance.now()): boolean {
  if (id === last.id && now - last.time < WINDOW_MS) return false;
  last = { id, time: now };
  return executeCommand(id);
}

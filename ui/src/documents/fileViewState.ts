// What the full-window File view shows: whether it is open, and the recent
// file a context menu was opened on.
import { ValueStore } from "../settings/observable";

export const fileViewOpen = new ValueStore<boolean>(false);

/** The recent file a context menu was opened on (set by the recent-file list). */
export const recentTarget = new ValueStore<string | null>(null);

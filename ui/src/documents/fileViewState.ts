// Whether the full-window File view is shown.
import { ValueStore } from "../settings/observable";

export const fileViewOpen = new ValueStore<boolean>(false);

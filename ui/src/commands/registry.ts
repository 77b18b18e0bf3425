// The one registry of commands for the page.
import type { ComponentType } from "react";
import { frameScheduler } from "../settings/frame";
import { ChangeEmitter } from "../settings/observable";
import { DESCRIPTIONS } from "./descriptions";

export interface Command {
  id: string;
  title: string;
  category: string;
  context: string;
  keywords?: string;
  icon?: ComponentType<{ size?: number }>;
  enabled?: () => boolean;
  checked?: () => boolean;
  hidden?: boolean;
  description?: string;
  run: () => unknown;
}

const commands = new Map<string, Command>();
export const registryChanged = new ChangeEmitter();
/** Fired right after a command runs and again when its promise settles. */
export const commandRan = new ChangeEmitter();
const beforeRun = new Set<(id: string) => void>();

/**
 * What commands read changed outside a command run (a menu action, a plot's
 * own edit): the buttons that show what commands can do look again, once a frame.
 */
const stateFrame = frameScheduler(() => commandRan.emit());
export function commandStateChanged(): void {
  stateFrame.request();
}
let descriptionFilter: (text: string) => string = (t) => t;

export function registerCommands(list: Command[]): () => void {
  for (const c of list) commands.set(c.id, c);
  registryChanged.emit();
  return () => {
    let changed = false;
    for (const c of list) {
      if (commands.get(c.id) === c) {
        commands.delete(c.id);
        changed = true;
      }
    }
    if (changed) registryChanged.emit();
  };
}

export function getCommand(id: string): Command | undefined {
  return commands.get(id);
}
export function allCommands(): Command[] {
  return [...commands.values()];
}

export function setDescriptionFilter(fn: (text: string) => string): void {
  descriptionFilter = fn;
}

export function commandDescription(id: string): string | undefined {
  const text = commands.get(id)?.description ?? DESCRIPTIONS[id];
  return text === undefined ? undefined : descriptionFilter(text);
}

export function isEnabled(id: string): boolean {
  const c = commands.get(id);
  if (!c) return false;
  if (!c.enabled) return true;
  try {
    return !!c.enabled();
  } catch {
    return false;
  }
}

export function isChecked(id: string): boolean | undefined {
  const c = commands.get(id);
  if (!c?.checked) return undefined;
  try {
    return !!c.checked();
  } catch {
    return false;
  }
}

export function onBeforeRun(fn: (id: string) => void): () => void {
  beforeRun.add(fn);
  return () => void beforeRun.delete(fn);
}

export function executeCommand(id: string): boolean {
  const c = commands.get(id);
  if (!c || !isEnabled(id)) return false;
  for (const fn of [...beforeRun]) fn(id);
  let result: unknown;
  try {
    result = c.run();
  } catch (e) {
    console.error(`command ${id} failed`, e);
  }
  commandRan.emit();
  if (result && typeof (result as Promise<unknown>).then === "function") {
    (result as Promise<unknown>).then(
      () => commandRan.emit(),
      (e) => {
        console.error(`command ${id} failed`, e);
        commandRan.emit();
      },
    );
  }
  return true;
}

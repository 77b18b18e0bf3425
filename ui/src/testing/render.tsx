// Mounting React trees in jsdom for tests.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach } from "vitest";

(globalThis as any).IS_REACT_ACT_ENVIRONMENT = true;

export interface Mounted {
  container: HTMLElement;
  unmount(): void;
}

// The trees mounted and not yet unmounted.
const mounted = new Set<Mounted>();

export function mount(node: ReactNode): Mounted {
  const container = document.createElement("div");
  document.body.appendChild(container);
  let root: Root;
  act(() => {
    root = createRoot(container);
    root.render(node);
  });
  const m: Mounted = {
    container,
    unmount() {
      if (!mounted.delete(m)) return;
      act(() => root.unmount());
      container.remove();
    },
  };
  mounted.add(m);
  return m;
}

/**
 * After each test of the file, every tree still mounted is unmounted, and
 * then `reset` puts back the state the file's tests share (the modal stack,
 * the workspace, a fake host), whichever way the test ended.
 */
export function unmountAfterEach(reset?: () => void): void {
  afterEach(() => {
    for (const m of [...mounted]) m.unmount();
    reset?.();
  });
}

/** Lets pending promises and React updates settle. */
export async function flush(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

export function key(target: EventTarget, keyName: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const e = new KeyboardEvent("keydown", { key: keyName, bubbles: true, cancelable: true, ...init });
  act(() => {
    target.dispatchEvent(e);
  });
  return e;
}

/** Clicks the button of the open dialog labelled so, and lets the page settle. */
export async function answerDialog(label: string): Promise<void> {
  await flush();
  const b = [...document.querySelectorAll<HTMLButtonElement>(".vm-dialog button")].find((x) => x.textContent === label);
  if (!b) throw new Error(`no button ${label}`);
  act(() => b.click());
  await flush();
}

/** Types a whole text into an input as React sees typing: the value set, then an input event. */
export function typeInto(input: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  const set = Object.getOwnPropertyDescriptor(input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    set.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

// In-page modal dialogs: a stack of rendered dialogs, the dialog frame, and
// the ready-made choice and prompt dialogs.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { X } from "lucide-react";
import { ChangeEmitter, ValueStore } from "../settings/observable";
import { useStore } from "../settings/useStore";
import { context2d } from "../canvas/surface";

export interface ModalEntry {
  id: number;
  node: ReactNode;
}

export const modalStack = new ValueStore<ModalEntry[]>([]);
export const modalOpened = new ChangeEmitter();
let nextModal = 0;

export function anyModalOpen(): boolean {
  return modalStack.get().length > 0;
}

/** Pushes a dialog; the promise settles with the value later passed to close. */
export function showModal<T>(render: (close: (value: T) => void) => ReactNode): Promise<T> {
  return new Promise<T>((resolve) => {
    const id = ++nextModal;
    let done = false;
    const close = (value: T) => {
      if (done) return;
      done = true;
      modalStack.set((list) => list.filter((e) => e.id !== id));
      resolve(value);
    };
    modalStack.set((list) => [...list, { id, node: render(close) }]);
    modalOpened.emit();
  });
}

export interface DialogProps {
  title: string;
  children?: ReactNode;
  footer?: ReactNode;
  onClose: () => void;
  onSubmit?: () => void;
  width?: number;
  className?: string;
  headerExtra?: ReactNode;
}

const TEXT_TYPES = new Set(["text", "search", "url", "tel", "password", ""]);

function isTextInput(el: Element | null): el is HTMLInputElement {
  return el instanceof HTMLInputElement && TEXT_TYPES.has((el.getAttribute("type") ?? "").toLowerCase());
}

function focusInitial(dialog: HTMLElement): void {
  const active = document.activeElement;
  const header = dialog.querySelector(".vm-dialog-header");
  if (active && dialog.contains(active) && !(header?.contains(active) && active instanceof HTMLButtonElement)) {
    if (isTextInput(active)) active.select();
    return;
  }
  if (typeof matchMedia === "function" && matchMedia("(max-width: 640px), (max-height: 480px) and (pointer: coarse)").matches) {
    dialog.focus({ preventScroll: true });
    return;
  }
  const body = dialog.querySelector(".vm-dialog-body");
  const footer = dialog.querySelector(".vm-dialog-footer");
  const field = body?.querySelector<HTMLElement>(
    'input:not([type="checkbox"]):not([type="radio"]), textarea, select, [contenteditable="true"]',
  );
  const target =
    field ??
    footer?.querySelector<HTMLElement>("button.primary") ??
    body?.querySelector<HTMLElement>("button") ??
    footer?.querySelector<HTMLElement>("button") ??
    null;
  target?.focus();
  if (target instanceof HTMLInputElement && isTextInput(target)) target.select();
}

export function Dialog(props: DialogProps) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (ref.current) focusInitial(ref.current);
  }, []);
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    e.stopPropagation();
    if (e.key === "Escape" && !e.defaultPrevented) {
      e.preventDefault();
      props.onClose();
    } else if (e.key === "Enter" && props.onSubmit && !e.defaultPrevented) {
      const t = e.target as HTMLElement;
      const multiLine = t instanceof HTMLTextAreaElement || !!t.closest?.(".cm-editor");
      if (multiLine && !(e.ctrlKey || e.metaKey)) return;
      e.preventDefault();
      props.onSubmit();
    }
  };
  return (
    <div
      ref={ref}
      className={"vm-dialog" + (props.className ? " " + props.className : "")}
      role="dialog"
      aria-modal="true"
      aria-label={props.title}
      tabIndex={-1}
      style={props.width ? { width: props.width } : undefined}
      onKeyDown={onKeyDown}
    >
      <div className="vm-dialog-header">
        <span className="vm-dialog-title">{props.title}</span>
        {props.headerExtra}
        <button type="button" className="vm-icon-btn" aria-label="Close" onClick={props.onClose}>
          <X size={16} />
        </button>
      </div>
      <div className="vm-dialog-body">{props.children}</div>
      {props.footer ? <div className="vm-dialog-footer">{props.footer}</div> : null}
    </div>
  );
}

export interface ChoiceButton {
  key: string;
  label: string;
  primary?: boolean;
  danger?: boolean;
}

export function choiceWidth(buttons: ChoiceButton[]): number {
  const sum = buttons.reduce((w, b) => w + b.label.length * 7.5 + 40, 0);
  return Math.max(460, Math.min(640, 60 + sum));
}

export function choose(title: string, message: ReactNode, buttons: ChoiceButton[], cancelKey: string): Promise<string> {
  return showModal<string>((close) => (
    <Dialog
      title={title}
      width={choiceWidth(buttons)}
      onClose={() => close(cancelKey)}
      footer={buttons.map((b) => (
        <button
          key={b.key}
          type="button"
          className={"vm-btn" + (b.primary ? " primary" : "") + (b.danger ? " danger" : "")}
          onClick={() => close(b.key)}
        >
          {b.label}
        </button>
      ))}
    >
      <p className="vm-dialog-message">{message}</p>
    </Dialog>
  ));
}

function PromptBody(props: { title: string; label: string; initial: string; close: (v: string | null) => void }) {
  const [text, setText] = useState(props.initial);
  return (
    <Dialog
      title={props.title}
      onClose={() => props.close(null)}
      onSubmit={() => props.close(text)}
      footer={
        <>
          <button type="button" className="vm-btn" onClick={() => props.close(null)}>
            Cancel
          </button>
          <button type="button" className="vm-btn primary" onClick={() => props.close(text)}>
            OK
          </button>
        </>
      }
    >
      <label className="vm-field">
        <span>{props.label}</span>
        <input className="vm-input" value={text} onChange={(e) => setText(e.target.value)} />
      </label>
    </Dialog>
  );
}

export function prompt(title: string, label: string, initial = ""): Promise<string | null> {
  return showModal<string | null>((close) => <PromptBody title={title} label={label} initial={initial} close={close} />);
}

/** Draws every dialog of the stack, each in its backdrop; Escape on the page closes the topmost. */
export function ModalHost() {
  const stack = useStore(modalStack);
  useEffect(() => {
    // Focus taken from a dialog by something behind it (a tab opened, a
    // view focused) leaves Escape and Enter to the topmost dialog still.
    const onKey = (e: globalThis.KeyboardEvent) => {
      if ((e.key !== "Escape" && e.key !== "Enter") || e.defaultPrevented || !anyModalOpen()) return;
      // A menu or list of the dialog's own, drawn outside it, takes its keys.
      if (document.activeElement?.closest?.(".vm-cm-layer, [role=menu], [role=listbox]")) return;
      const dialogs = document.querySelectorAll<HTMLElement>(".vm-modal-backdrop > .vm-dialog, .vm-modal-backdrop [role=dialog]");
      const inside = [...dialogs].some((d) => d.contains(document.activeElement));
      if (inside) return;
      const top = dialogs[dialogs.length - 1];
      const button =
        e.key === "Escape"
          ? top?.querySelector<HTMLButtonElement>(".vm-dialog-header > button[aria-label=Close]")
          : top?.querySelector<HTMLButtonElement>(".vm-dialog-footer button.primary");
      if (button) {
        e.preventDefault();
        e.stopPropagation();
        button.click();
      }
    };
    // Taken before the page's own keys, which would act behind the dialog.
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
  return (
    <>
      {stack.map((e) => (
        <Backdrop key={e.id}>{e.node}</Backdrop>
      ))}
    </>
  );
}

/**
 * A dialog's backdrop. Its blur comes two frames in, within the fade-in: a
 * blur over the whole window is the dearest thing a software renderer
 * draws, and the dialog's first frame would wait for it.
 */
function Backdrop({ children }: { children: ReactNode }) {
  const [blurred, setBlurred] = useState(() => typeof requestAnimationFrame !== "function");
  useEffect(() => {
    if (blurred) return;
    let frame = requestAnimationFrame(() => (frame = requestAnimationFrame(() => setBlurred(true))));
    return () => cancelAnimationFrame(frame);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  return <div className={"vm-modal-backdrop" + (blurred ? " blurred" : "")}>{children}</div>;
}

/**
 * Draws one dialog, with its backdrop's fade and blur and its pop-in, out of
 * sight beneath the window's content for a few frames. The graphics driver
 * compiles the shaders these effects need the first time it draws them and
 * keeps them in the user's cache: in a fresh home a software renderer would
 * otherwise compile them in the first dialog's first frame, a second or
 * more. Answers a function that takes the dialog away early.
 */
export function warmModalEffects(): () => void {
  if (typeof requestAnimationFrame !== "function") return () => {};
  const warm = document.createElement("div");
  warm.className = "vm-modal-warm";
  warm.setAttribute("aria-hidden", "true");
  const dialog = document.createElement("div");
  dialog.className = "vm-modal-warm-dialog";
  for (const part of ["vm-dialog-header", "vm-dialog-body", "vm-dialog-footer"]) {
    const el = dialog.appendChild(document.createElement("div"));
    el.className = part;
    el.textContent = "\u00a0";
    if (part === "vm-dialog-body") el.appendChild(document.createElement("div")).className = "vm-modal-warm-fill";
  }
  // A canvas the size of a symbol preview, drawn on after its first frame
  // as the preview is: its layer takes shaders of its own.
  const canvas = dialog.querySelector(".vm-dialog-body")!.appendChild(document.createElement("canvas"));
  canvas.className = "vm-modal-warm-canvas";
  warm.appendChild(dialog);
  document.body.appendChild(warm);
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const done = () => {
    cancelAnimationFrame(frame);
    if (timer) clearTimeout(timer);
    warm.remove();
  };
  frame = requestAnimationFrame(() => {
    const ctx = context2d(canvas);
    if (!ctx) return;
    [canvas.width, canvas.height] = [canvas.clientWidth, canvas.clientHeight];
    ctx.beginPath();
    ctx.moveTo(4, 4);
    ctx.lineTo(canvas.width - 4, canvas.height - 4);
    ctx.stroke();
    ctx.fillText("A1", 8, 16);
  });
  // Until the fade and the pop-in have run their course, and two frames
  // beyond: a frame waits for the one before it to be drawn, compiling included.
  timer = setTimeout(() => {
    timer = null;
    frame = requestAnimationFrame(() => (frame = requestAnimationFrame(done)));
  }, 300);
  return done;
}

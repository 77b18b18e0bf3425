// Notifications: short messages stacked in a polite live region.
import { useEffect } from "react";
import { ValueStore } from "../settings/observable";
import { useStore } from "../settings/useStore";

export type ToastKind = "info" | "success" | "warn" | "error";
export interface ToastAction {
  label: string;
  action: () => void;
}
export interface Toast {
  id: number;
  kind: ToastKind;
  message: string;
  duration: number;
  actions: ToastAction[];
}

const ICONS: Record<ToastKind, string> = { info: "i", success: "✓", warn: "!", error: "✕" };

export const toasts = new ValueStore<Toast[]>([]);
let nextToast = 0;

export function notify(message: string, options: { kind?: ToastKind; duration?: number; actions?: ToastAction[] } = {}): number {
  const kind = options.kind ?? "info";
  let duration = options.duration ?? 4000;
  if (kind === "error") duration = Math.max(8000, duration);
  const id = ++nextToast;
  toasts.set((list) => [...list, { id, kind, message, duration, actions: options.actions ?? [] }]);
  return id;
}

export function dismiss(id: number): void {
  toasts.set((list) => (list.some((t) => t.id === id) ? list.filter((t) => t.id !== id) : list));
}

function ToastView({ toast }: { toast: Toast }) {
  useEffect(() => {
    const timer = setTimeout(() => dismiss(toast.id), toast.duration);
    return () => clearTimeout(timer);
  }, [toast.id, toast.duration]);
  return (
    <div className={"vm-toast " + toast.kind} onClick={() => dismiss(toast.id)}>
      <span className="vm-toast-icon" aria-hidden="true">
        {ICONS[toast.kind]}
      </span>
      <span className="vm-toast-text">{toast.message}</span>
      {toast.actions.map((a) => (
        <button
          key={a.label}
          type="button"
          className="vm-btn"
          onClick={(e) => {
            e.stopPropagation();
            dismiss(toast.id);
            a.action();
          }}
        >
          {a.label}
        </button>
      ))}
    </div>
  );
}

export function ToastHost() {
  const list = useStore(toasts);
  return (
    <div className="vm-toasts" role="status" aria-live="polite">
      {list.map((t) => (
        <ToastView key={t.id} toast={t} />
      ))}
    </div>
  );
}

// The netlist document's view: its editor element, moved in while shown.
import { useLayoutEffect, useRef } from "react";
import { claimEditorKeys } from "../commands/fields";
import { isMac } from "../commands/bindings";
import type { NetlistDocument } from "./document";
import { editingKeys, routerKeyNames } from "./editing";
import { searchKeys } from "./search";
import "./netlist.css";

const editorKeys = routerKeyNames([...searchKeys, ...editingKeys], isMac);

export function NetlistView({ doc }: { doc: NetlistDocument }) {
  const host = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = host.current;
    if (!el) return;
    let attached: HTMLElement | null = null;
    const attach = () => {
      const view = doc.view;
      attached = view.dom;
      claimEditorKeys(view.dom, editorKeys);
      el.appendChild(view.dom);
      view.requestMeasure();
    };
    // A document shown only for a moment (many files opened at once) gets
    // its editor made only when it stays.
    let timer: ReturnType<typeof setTimeout> | null = null;
    if (doc.hasView) attach();
    else timer = setTimeout(attach, 0);
    return () => {
      if (timer) clearTimeout(timer);
      if (attached?.parentElement === el) el.removeChild(attached);
    };
  }, [doc]);
  return <div className="vm-netlist" ref={host} data-kind="netlist" aria-label={doc.title} />;
}

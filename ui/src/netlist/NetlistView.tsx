// The netlist document's view: its editor element, moved in while shown.
import { useLayoutEffect, useRef } from "react";
import type { NetlistDocument } from "./document";
import "./netlist.css";

export function NetlistView({ doc }: { doc: NetlistDocument }) {
  const host = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = host.current;
    if (!el) return;
    const view = doc.view;
    el.appendChild(view.dom);
    view.requestMeasure();
    return () => {
      if (view.dom.parentElement === el) el.removeChild(view.dom);
    };
  }, [doc]);
  return <div className="vm-netlist" ref={host} data-kind="netlist" aria-label={doc.title} />;
}

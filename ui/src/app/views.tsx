// What each kind of document shows until its editor arrives.
import { useLayoutEffect } from "react";
import type { EditorDocument } from "../docs/document";
import { NetlistDocument, SchematicDocument, SymbolDocument, WaveformDocument, itemCounts } from "../docs/kinds";
import { NetlistView } from "../netlist/NetlistView";
import { useVersion } from "../settings/useStore";

/** Milliseconds of the last drawing of each document's view, for inspection. */
export const frameTimes = new Map<string, number>();

function useFrameTime(id: string): void {
  const start = performance.now();
  useLayoutEffect(() => {
    frameTimes.set(id, performance.now() - start);
  });
}

const ITEM_NAMES: [string, string][] = [
  ["wire", "wires"], ["flag", "flags"], ["symbol", "components"], ["text", "texts"], ["shape", "shapes"], ["pin", "pins"],
  ["window", "attribute windows"], ["attr", "attributes"], ["bustap", "bus taps"], ["dataflag", "data labels"], ["unknown", "unread lines"],
];

function Counts({ counts }: { counts: Record<string, number> }) {
  const rows = ITEM_NAMES.filter(([k]) => counts[k]);
  return (
    <ul className="vm-standin-counts">
      {rows.length === 0 ? <li>No items</li> : null}
      {rows.map(([k, label]) => (
        <li key={k}>
          <span className="vm-standin-n">{counts[k]}</span> {label}
        </li>
      ))}
    </ul>
  );
}

function DrawingStandIn({ doc }: { doc: SchematicDocument | SymbolDocument }) {
  useFrameTime(doc.id);
  return (
    <div className="vm-standin" data-kind={doc.kind}>
      <h2>{doc.title}</h2>
      <Counts counts={itemCounts(doc.doc)} />
    </div>
  );
}

function NetlistEditor({ doc }: { doc: NetlistDocument }) {
  useFrameTime(doc.id);
  return <NetlistView doc={doc} />;
}

function WaveStandIn({ doc }: { doc: WaveformDocument }) {
  useFrameTime(doc.id);
  const d = doc.data;
  return (
    <div className="vm-standin" data-kind="waveform">
      <h2>{d.title || doc.title}</h2>
      <p className="vm-standin-meta">
        Analysis: <b>{d.analysis}</b> · {d.runs.length} {d.runs.length === 1 ? "run" : "runs"}
      </p>
      <ul className="vm-standin-vars">
        {d.variables.map((v, i) => (
          <li key={i}>
            {v.name} <span className="vm-standin-kind">{v.kind}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function DocumentView({ doc }: { doc: EditorDocument }) {
  useVersion(doc.changed);
  if (doc instanceof SchematicDocument || doc instanceof SymbolDocument) return <DrawingStandIn doc={doc} />;
  if (doc instanceof NetlistDocument) return <NetlistEditor doc={doc} />;
  if (doc instanceof WaveformDocument) return <WaveStandIn doc={doc} />;
  return <div className="vm-standin">Unsupported document</div>;
}

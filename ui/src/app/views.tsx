// What each kind of document shows until its editor arrives.
import { useLayoutEffect } from "react";
import type { EditorDocument } from "../docs/document";
import { NetlistDocument, SchematicDocument, SymbolDocument, WaveformDocument, itemCounts } from "../docs/kinds";
import { SchematicView } from "../schematic/SchematicView";
import { NetlistView } from "../netlist/NetlistView";
import { useVersion } from "../settings/useStore";
import { WaveView } from "../wave/WaveView";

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

function SchematicEditorView({ doc }: { doc: SchematicDocument }) {
  useFrameTime(doc.id);
  return <SchematicView session={doc.session} title={doc.title} />;
}

function DrawingStandIn({ doc }: { doc: SymbolDocument }) {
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

export function DocumentView({ doc }: { doc: EditorDocument }) {
  useVersion(doc.changed);
  if (doc instanceof SchematicDocument) return <SchematicEditorView doc={doc} />;
  if (doc instanceof SymbolDocument) return <DrawingStandIn doc={doc} />;
  if (doc instanceof NetlistDocument) return <NetlistEditor doc={doc} />;
  if (doc instanceof WaveformDocument) return <WaveView doc={doc} onFrame={(ms) => frameTimes.set(doc.id, ms)} />;
  return <div className="vm-standin">Unsupported document</div>;
}

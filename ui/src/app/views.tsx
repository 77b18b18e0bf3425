// What each kind of document shows until its editor arrives.
import { useLayoutEffect } from "react";
import type { EditorDocument } from "../docs/document";
import { NetlistDocument, SchematicDocument, SymbolDocument, WaveformDocument } from "../docs/kinds";
import { SchematicView } from "../schematic/SchematicView";
import { SymbolView } from "../symbol/SymbolView";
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

function SchematicEditorView({ doc }: { doc: SchematicDocument }) {
  useFrameTime(doc.id);
  return <SchematicView session={doc.session} title={doc.title} />;
}

function SymbolEditorView({ doc }: { doc: SymbolDocument }) {
  useFrameTime(doc.id);
  return <SymbolView doc={doc} />;
}

function NetlistEditor({ doc }: { doc: NetlistDocument }) {
  useFrameTime(doc.id);
  return <NetlistView doc={doc} />;
}

export function DocumentView({ doc }: { doc: EditorDocument }) {
  useVersion(doc.changed);
  if (doc instanceof SchematicDocument) return <SchematicEditorView doc={doc} />;
  if (doc instanceof SymbolDocument) return <SymbolEditorView doc={doc} />;
  if (doc instanceof NetlistDocument) return <NetlistEditor doc={doc} />;
  if (doc instanceof WaveformDocument) return <WaveView doc={doc} onFrame={(ms) => frameTimes.set(doc.id, ms)} />;
  return <div className="vm-standin">Unsupported document</div>;
}

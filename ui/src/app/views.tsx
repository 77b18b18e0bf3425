// What each kind of document shows until its editor arrives. The editors are
// loaded on first use, so the window's first drawing waits for none of them.
import { lazy, Suspense, useLayoutEffect } from "react";
import type { EditorDocument } from "../documents/document";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { SymbolDocument } from "../symbol/document";
import { WaveformDocument } from "../wave/document";
import { useVersion } from "../settings/useStore";
import { GeneratedBar } from "../run/outputs";

const SchematicView = lazy(() => import("../schematic/SchematicView").then((m) => ({ default: m.SchematicView })));
const SymbolView = lazy(() => import("../symbol/SymbolView").then((m) => ({ default: m.SymbolView })));
const NetlistView = lazy(() => import("../netlist/NetlistView").then((m) => ({ default: m.NetlistView })));
const WaveView = lazy(() => import("../wave/WaveView").then((m) => ({ default: m.WaveView })));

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
  if (!doc.readOnly) return <NetlistView doc={doc} />;
  // Generated text is headed by what it came from and what can be done with it.
  return (
    <div className="run-generated">
      <GeneratedBar doc={doc} />
      <NetlistView doc={doc} />
    </div>
  );
}

function Editor({ doc }: { doc: EditorDocument }) {
  if (doc instanceof SchematicDocument) return <SchematicEditorView doc={doc} />;
  if (doc instanceof SymbolDocument) return <SymbolEditorView doc={doc} />;
  if (doc instanceof NetlistDocument) return <NetlistEditor doc={doc} />;
  if (doc instanceof WaveformDocument) return <WaveView doc={doc} onFrame={(ms) => frameTimes.set(doc.id, ms)} />;
  return <div className="vm-standin">Unsupported document</div>;
}

export function DocumentView({ doc }: { doc: EditorDocument }) {
  useVersion(doc.changed);
  return (
    <Suspense fallback={<div className="vm-standin" />}>
      <Editor doc={doc} />
    </Suspense>
  );
}

// The symbol editor's view: the schematic canvas over the symbol record and,
// below it, the line an instance of the symbol will be netlisted as.
import { SchematicView } from "../schematic/SchematicView";
import type { SymbolDocument } from "./document";
import { netlistPreview } from "./model";
import "./symbol.css";

export function SymbolView({ doc }: { doc: SymbolDocument }) {
  const lines = netlistPreview(doc.record, doc.path ? doc.symbolName : null);
  return (
    <div className="vm-symbol-editor" style={{ display: "flex", flexDirection: "column", height: "100%", minHeight: 0 }}>
      <div style={{ flex: 1, minHeight: 0, position: "relative" }}>
        <SchematicView session={doc.session} title={doc.title} />
      </div>
      <div className="vm-symbol-preview" aria-label="Netlist line of an instance" title="Netlist line of an instance">
        {lines.join("\n")}
      </div>
    </div>
  );
}

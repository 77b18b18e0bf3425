// Which dialog edits a placed part, chosen by its kind of component.
import type { SchematicRecord, SymbolInst } from "../schematic/records";
import { componentKind, type Definition } from "./attributes";
import type { ComponentResult } from "./fields";
import type { PartResults } from "./results";
import { openPassiveDialog } from "./passive";
import { openSourceDialog } from "./sourceDialog";
import { elementForm, openElementDialog } from "./elements";
import { openSemiconductorDialog } from "./semiconductor";
import { openSubcircuitDialog } from "./subckt";

export interface ComponentContext {
  sch?: SchematicRecord;
  schematicDir?: string | null;
  all?: boolean;
  /** For blocks: the sheet's path, and opening the sheet or the symbol. */
  blockSheet?: () => Promise<string | null>;
  openSheet?: () => void;
  openSymbol?: () => void;
  /** The part's figures from the sheet's last run, when it has one. */
  results?: (run?: number) => Promise<PartResults | null>;
}

/** The component dialog's answer, or undefined when the part has no dialog (the attribute editor serves it). */
export function editComponent(inst: SymbolInst, def: Definition, ctx: ComponentContext = {}): Promise<ComponentResult | null> | undefined {
  const kind = componentKind(inst, def);
  switch (kind) {
    case "res": case "cap": case "ind": case "bead":
      return openPassiveDialog(kind, inst, def, ctx);
    case "diode": case "bjt": case "mos": case "jfet":
      return openSemiconductorDialog(kind, inst, def, ctx);
    case "subckt": case "block":
      return openSubcircuitDialog(inst, def, ctx);
    case "vsrc": case "isrc":
      return openSourceDialog(inst, def, kind === "vsrc" ? "V" : "I", ctx);
    default: {
      const form = elementForm(inst, def);
      return form ? openElementDialog(inst, def, form, ctx) : undefined;
    }
  }
}

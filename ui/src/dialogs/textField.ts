// What a dialog hands a multi-line text field: the sheet's text dialog gives
// it to whichever field the shell installs (the netlist editor's SPICE field).
export interface TextFieldProps {
  value: string;
  kind: "directive" | "comment";
  onChange: (text: string) => void;
  onSubmit?: () => void;
  /** Enter submits (with a submit handler) while no completion list is open. */
  enterSubmits?: boolean;
  rows?: number;
  placeholder?: string;
  label?: string;
  autoFocus?: boolean;
  /** Names to complete beside the text's own. */
  providers?: { params?: () => string[]; nets?: () => string[]; models?: () => string[] };
}

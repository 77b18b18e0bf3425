import { act, useState } from "react";
import { EditorView } from "@codemirror/view";
import { key, mount, type Mounted, unmountAfterEach } from "../testing/render";
import { SpiceTextField, type SpiceTextFieldProps } from "./SpiceTextField";

let m: Mounted | null = null;
unmountAfterEach();

function field(props: Partial<SpiceTextFieldProps> = {}) {
  const seen: string[] = [];
  const submitted: number[] = [];
  m = mount(<SpiceTextField value="" kind="directive" onChange={(t) => seen.push(t)} onSubmit={() => submitted.push(1)} enterSubmits {...props} />);
  const view = EditorView.findFromDOM(m.container.querySelector(".cm-editor") as HTMLElement)!;
  const type = (text: string) =>
    act(() => {
      for (const ch of text) {
        const at = view.state.selection.main.head;
        view.dispatch({ changes: { from: at, insert: ch }, selection: { anchor: at + 1 }, userEvent: "input.type" });
      }
    });
  return { view, seen, submitted, type };
}

// The list lives in the page body, above the dialog.
const shown = () => [...document.body.querySelectorAll(".cm-tooltip-autocomplete li .cm-completionLabel")].map((e) => e.textContent);

describe("the SPICE text field", () => {
  it("completes dot commands and the sheet's parameters, Enter taking an option before it submits", () => {
    const f = field({ providers: { params: () => ["Rload"], nets: () => ["out"], models: () => [] } });
    f.type(".tr");
    expect(shown()).toContain(".tran");
    key(f.view.contentDOM, "Enter");
    expect(f.view.state.doc.toString()).toBe(".tran ");
    expect(f.submitted).toEqual([]);
    f.type("{R");
    expect(shown()).toContain("Rload");
    const esc = key(f.view.contentDOM, "Escape");
    expect(esc.defaultPrevented).toBe(true);
    expect(shown()).toEqual([]);
    expect(key(f.view.contentDOM, "Escape").defaultPrevented).toBe(false);
    key(f.view.contentDOM, "Enter", { shiftKey: true });
    expect(f.view.state.doc.toString()).toBe(".tran {R\n");
    key(f.view.contentDOM, "Enter");
    expect(f.submitted).toEqual([1]);
    expect(f.seen.at(-1)).toBe(".tran {R\n");
  });

  it("submits with Ctrl+Enter when Enter breaks lines, and takes a new value from outside", () => {
    const f = field({ enterSubmits: false });
    f.type("x");
    key(f.view.contentDOM, "Enter");
    expect(f.view.state.doc.toString()).toBe("x\n");
    key(f.view.contentDOM, "Enter", { ctrlKey: true });
    expect(f.submitted).toEqual([1]);
    act(() => m!.unmount());
    let set: (v: string) => void = () => {};
    function Outside() {
      const [v, setV] = useState("first");
      set = setV;
      return <SpiceTextField value={v} kind="directive" onChange={setV} />;
    }
    m = mount(<Outside />);
    act(() => set("replaced"));
    expect(m.container.querySelector(".cm-content")?.textContent).toBe("replaced");
  });

  it("writes comments as wrapped, spell-checked text without completion", () => {
    const f = field({ kind: "comment", label: "Text" });
    expect(f.view.contentDOM.getAttribute("spellcheck")).toBe("true");
    expect(f.view.contentDOM.getAttribute("aria-label")).toBe("Text");
    expect(f.view.dom.querySelector(".cm-lineWrapping")).not.toBeNull();
    f.type(".tr");
    expect(shown()).toEqual([]);
  });
});

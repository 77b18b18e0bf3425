// A small SPICE-aware text field for dialogs: the netlist editor's colouring
// and completion for directives (fed with the names a schematic knows), plain
// wrapped and spell-checked text for comments. Enter can submit; Shift+Enter
// then breaks the line.
import { useEffect, useRef, type CSSProperties } from "react";
import { Compartment, EditorState, Prec, type Extension } from "@codemirror/state";
import { drawSelection, EditorView, keymap, placeholder as placeholderText, tooltips } from "@codemirror/view";
import { completionAndHover } from "./completionUi";
import type { Providers } from "./completion";
import type { TextFieldProps } from "../dialogs/textField";
import { editingKeys } from "./editing";
import { historyField } from "./history";
import { spiceLanguage } from "./language";

export type SpiceTextFieldProps = TextFieldProps;

// Tab leaves the field, as in any other dialog input; Enter is the field's own.
const fieldKeys = editingKeys.filter((k) => k.key !== "Tab" && k.key !== "Shift-Tab" && k.key !== "Enter");

const fieldTheme = EditorView.theme({
  "&": {
    backgroundColor: "var(--bg-0, var(--sch-bg))",
    color: "var(--fg-0)",
    border: "1px solid var(--border)",
    borderRadius: "4px",
    maxHeight: "calc(var(--de-rows, 6) * 1.5em + 12px)",
  },
  "&.cm-focused": { outline: "2px solid color-mix(in srgb, var(--accent) 60%, transparent)", outlineOffset: "-1px" },
  ".cm-scroller": { fontFamily: "var(--font-mono)", lineHeight: "1.5", minHeight: "calc(var(--de-rows, 6) * 1.5em + 10px)" },
  ".cm-content": { padding: "5px 0", caretColor: "var(--accent)" },
  ".cm-line": { padding: "0 8px" },
  ".cm-cursor, .cm-dropCursor": { borderLeft: "2px solid var(--accent)" },
  "&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection": {
    backgroundColor: "color-mix(in srgb, var(--accent) 28%, transparent) !important",
  },
  ".cm-placeholder": { color: "var(--fg-2)" },
});

function kindExtensions(kind: "directive" | "comment", label: string | undefined, providers: Providers): Extension {
  const aria: Record<string, string> = label ? { "aria-label": label } : {};
  if (kind === "comment") return [EditorView.lineWrapping, EditorView.contentAttributes.of({ spellcheck: "true", ...aria })];
  return [
    spiceLanguage(),
    completionAndHover(providers),
    EditorView.contentAttributes.of({ spellcheck: "false", autocorrect: "off", autocapitalize: "off", ...aria }),
  ];
}

export function SpiceTextField(props: SpiceTextFieldProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  // The handlers of the latest render, read by the editor's keys and listener.
  const latest = useRef(props);
  latest.current = props;
  const kindSlot = useRef(new Compartment());
  const placeholderSlot = useRef(new Compartment());
  const providers = useRef<Providers>({
    params: () => latest.current.providers?.params?.() ?? [],
    nets: () => latest.current.providers?.nets?.() ?? [],
    models: () => latest.current.providers?.models?.() ?? [],
  }).current;

  useEffect(() => {
    const p = latest.current;
    const submit = () => {
      const onSubmit = latest.current.onSubmit;
      if (!onSubmit) return false;
      onSubmit();
      return true;
    };
    const newline = (v: EditorView) => {
      v.dispatch(v.state.update(v.state.replaceSelection("\n"), { userEvent: "input", scrollIntoView: true }));
      return true;
    };
    const v = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: p.value,
        extensions: [
          historyField,
          drawSelection(),
          tooltips({ parent: document.body }),
          Prec.high(
            keymap.of([
              { key: "Mod-Enter", run: submit },
              { key: "Enter", run: (ev) => (latest.current.enterSubmits && submit()) || newline(ev) },
              { key: "Shift-Enter", run: newline },
            ]),
          ),
          keymap.of(fieldKeys),
          kindSlot.current.of(kindExtensions(p.kind, p.label, providers)),
          placeholderSlot.current.of(p.placeholder ? placeholderText(p.placeholder) : []),
          fieldTheme,
          EditorView.updateListener.of((u) => {
            if (u.docChanged) latest.current.onChange(u.state.doc.toString());
          }),
        ],
      }),
    });
    view.current = v;
    let frame = 0;
    if (p.autoFocus) {
      frame = requestAnimationFrame(() => {
        v.focus();
        v.dispatch({ selection: { anchor: v.state.doc.length } });
      });
    }
    return () => {
      cancelAnimationFrame(frame);
      v.destroy();
      view.current = null;
    };
  }, []);

  // A new value from outside replaces the text.
  useEffect(() => {
    const v = view.current;
    if (v && v.state.doc.toString() !== props.value) v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: props.value } });
  }, [props.value]);

  const configured = useRef({ kind: props.kind, label: props.label });
  useEffect(() => {
    const was = configured.current;
    if (was.kind === props.kind && was.label === props.label) return;
    configured.current = { kind: props.kind, label: props.label };
    view.current?.dispatch({ effects: kindSlot.current.reconfigure(kindExtensions(props.kind, props.label, providers)) });
  }, [props.kind, props.label, providers]);

  useEffect(() => {
    view.current?.dispatch({ effects: placeholderSlot.current.reconfigure(props.placeholder ? placeholderText(props.placeholder) : []) });
  }, [props.placeholder]);

  const style = { "--de-rows": String(props.rows ?? 6) } as CSSProperties;
  return <div ref={host} className={"vm-spice-field " + props.kind} style={style} />;
}

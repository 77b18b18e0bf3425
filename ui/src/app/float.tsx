// A floating document window shows its one document under a slim bar; it
// takes no handed-over files and leaves settings.json to the main window.
import { useEffect, useState } from "react";
import { openPath, saveDoc } from "../documents/files";
import { workspace } from "../documents/workspace";
import { fileName } from "../host/paths";
import { startWindowDrag } from "../host/calls";
import { dockActive, floatPath } from "../float/float";
import { useVersion } from "../settings/useStore";
import { installKeyRouting } from "./keyRouting";
import { DocumentView } from "./views";

export function WorkspaceOnly() {
  useVersion(workspace.changed);
  const path = floatPath() ?? "";
  const [state, setState] = useState<"opening" | "open" | "failed">("opening");
  useEffect(() => {
    const off = installKeyRouting();
    document.title = `${fileName(path)} - Velmora`;
    if (path) void openPath(path).then((d) => setState(d ? "open" : "failed"));
    else setState("failed");
    return off;
  }, [path]);
  const doc = workspace.activeDoc();
  return (
    <div className="vm-float">
      <div
        className="vm-float-bar"
        onMouseDown={(e) => {
          if (e.button === 0 && e.target === e.currentTarget) void startWindowDrag().catch(() => {});
        }}
      >
        <span className="vm-float-title">{doc?.title ?? fileName(path)}</span>
        <button type="button" className="vm-btn" onClick={() => void dockActive((d) => saveDoc(d))}>
          Dock Back
        </button>
      </div>
      {doc ? <DocumentView doc={doc} /> : <div className="vm-standin">{state === "failed" ? `Couldn't open ${path}` : "Opening…"}</div>}
    </div>
  );
}

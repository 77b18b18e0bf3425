// A floating document window shows its one document; it takes no handed-over
// files and leaves settings.json to the main window.
import { useEffect } from "react";
import { openPath } from "../docs/files";
import { workspace } from "../docs/workspace";
import { useVersion } from "../settings/useStore";
import { installKeyRouting } from "./keyRouting";
import { DocumentView } from "./views";

export function WorkspaceOnly() {
  useVersion(workspace.changed);
  useEffect(() => {
    const path = new URLSearchParams(location.search).get("float");
    if (path) void openPath(path);
    return installKeyRouting();
  }, []);
  const doc = workspace.activeDoc();
  return <div className="vm-float">{doc ? <DocumentView doc={doc} /> : null}</div>;
}

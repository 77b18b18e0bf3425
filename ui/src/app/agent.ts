// Answers to attached agents while the documents are not yet editable here.
import * as host from "../host/host";
import { invoke, listen } from "../host/shell";
import { createController } from "../docs/files";
import type { EditorDocument } from "../docs/document";
import { NetlistDocument, SchematicDocument, WaveformDocument } from "../docs/kinds";
import { workspace } from "../docs/workspace";
import { extName, replaceExt } from "../host/paths";
import { ValueStore } from "../settings/observable";
import { libraryConfig, pushRecentFile } from "../settings/settings";

export const agentCount = new ValueStore<number>(0);

interface AgentRequest {
  id: number;
  method: string;
  params?: Record<string, unknown>;
}

function kindName(doc: EditorDocument): string {
  if (doc instanceof SchematicDocument) return "schematic";
  if (doc instanceof NetlistDocument) return doc.readOnly ? "other" : "netlist";
  if (doc instanceof WaveformDocument) return "results";
  return "other";
}

function visible(doc: EditorDocument): boolean {
  return doc.kind !== "symbol";
}

function docFor(params: Record<string, unknown>): EditorDocument {
  const key = params.key;
  const doc = typeof key === "string" ? workspace.docs.get(key) : undefined;
  if (!doc) throw new Error("that document is no longer open in the app");
  return doc;
}

async function snapshot() {
  const docs = [];
  for (const d of workspace.allDocs().filter(visible)) {
    let text: string | null = null;
    if (d instanceof NetlistDocument) text = d.text;
    else if (d instanceof SchematicDocument) text = await host.engineApi.schematicText(d.doc).catch(() => null);
    docs.push({ key: d.id, path: d.path, kind: kindName(d), dirty: d.isDirty, canUndo: false, canRedo: false, text, readOnly: true });
  }
  const active = workspace.activeDoc();
  return { active: active && visible(active) ? active.id : null, lib: libraryConfig(), docs };
}

export async function answerAgent(method: string, params: Record<string, unknown>): Promise<unknown> {
  switch (method) {
    case "snapshot":
      return snapshot();
    case "open": {
      const path = typeof params.path === "string" ? params.path : "";
      const key = extName(path) === ".plt" ? replaceExt(path, ".raw") : path;
      let doc = workspace.findByPath(key);
      if (doc) workspace.activate(doc.id);
      else {
        doc = await createController(path);
        workspace.open(doc);
        pushRecentFile(path);
      }
      return { key: doc.id };
    }
    case "close":
      workspace.close(docFor(params).id);
      return {};
    case "run": {
      const doc = docFor(params);
      if (!doc.path || (doc.kind !== "schematic" && doc.kind !== "netlist") || doc.readOnly) throw new Error(`${doc.title} can't be simulated`);
      return host.engine("sim_run", { path: doc.path });
    }
    case "plot":
      docFor(params);
      return { errors: [] };
    default:
      throw new Error(`unknown request ${method}`);
  }
}

async function onRequest(req: AgentRequest): Promise<void> {
  try {
    const result = await answerAgent(req.method, req.params ?? {});
    await invoke("agent_reply", { id: req.id, result: result ?? null });
  } catch (e) {
    await invoke("agent_reply", { id: req.id, error: e instanceof Error ? e.message : String(e) });
  }
}

/** Main window only: listen for agent requests and the count of attached agents. */
export function startAgentBridge(): () => void {
  const offReq = listen("agent-request", (p) => void onRequest(p as AgentRequest).catch((e) => console.warn("agent reply failed", e)));
  const offStatus = listen("agent-status", (n) => agentCount.set(typeof n === "number" ? n : 0));
  invoke<number>("agent_status").then(
    (n) => agentCount.set(typeof n === "number" ? n : 0),
    () => agentCount.set(0),
  );
  return () => {
    offReq();
    offStatus();
  };
}

// The agent socket's requests reach the page here; the answers come from the agent bridge.
import { answerAgent } from "../agent/bridge";
import { agentReply, agentStatus, listen } from "../host/calls";
import { ValueStore } from "../settings/observable";

export { answerAgent };

export const agentCount = new ValueStore<number>(0);

interface AgentRequest {
  id: number;
  method: string;
  params?: Record<string, unknown>;
}

async function onRequest(req: AgentRequest): Promise<void> {
  try {
    const result = await answerAgent(req.method, req.params ?? {});
    await agentReply(req.id, { result: result ?? null });
  } catch (e) {
    await agentReply(req.id, { error: e instanceof Error ? e.message : String(e) });
  }
}

/** Main window only: listen for agent requests and the count of attached agents. */
export function startAgentBridge(): () => void {
  const offReq = listen("agent-request", (p) => void onRequest(p as AgentRequest).catch((e) => console.warn("agent reply failed", e)));
  const offStatus = listen("agent-status", (n) => agentCount.set(typeof n === "number" ? n : 0));
  agentStatus().then(
    (n) => agentCount.set(typeof n === "number" ? n : 0),
    () => agentCount.set(0),
  );
  return () => {
    offReq();
    offStatus();
  };
}

// An agent attached to the window under test: `ostrel mcp`, found through
// the launched program's discovery folder, spoken to over its standard
// input and output.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { velmoraBinary, type Launched } from "./launcher";

export interface ToolAnswer {
  value: any;
  error: boolean;
  text: string;
}

export interface Agent {
  rpc(method: string, params: unknown): Promise<any>;
  /** One tool call: the parsed JSON of its text answer and whether it is an error. */
  tool(name: string, args?: Record<string, unknown>): Promise<ToolAnswer>;
  stop(): void;
}

export async function attachAgent(app: Launched): Promise<Agent> {
  const mcp = spawn(join(dirname(velmoraBinary()), "ostrel"), ["mcp"], { env: app.env, stdio: ["pipe", "pipe", "pipe"] }) as ChildProcessWithoutNullStreams;
  mcp.stderr.on("data", (d) => process.stderr.write(d));
  const waiting = new Map<number, (v: unknown) => void>();
  let nextId = 1;
  createInterface({ input: mcp.stdout }).on("line", (line) => {
    const msg = JSON.parse(line);
    if (typeof msg.id === "number") waiting.get(msg.id)?.(msg);
  });
  const rpc = (method: string, params: unknown): Promise<any> => {
    const id = nextId++;
    return new Promise((resolve) => {
      waiting.set(id, resolve);
      mcp.stdin.write(JSON.stringify({ jsonrpc: "2.0", id, method, params }) + "\n");
    });
  };
  const tool = async (name: string, args: Record<string, unknown> = {}): Promise<ToolAnswer> => {
    const r = await rpc("tools/call", { name, arguments: args });
    const text: string = r.result?.content?.[0]?.text ?? JSON.stringify(r.error ?? r);
    let value: any = null;
    try {
      value = JSON.parse(text);
    } catch {
      value = text;
    }
    return { value, error: !!r.result?.isError || !!r.error, text };
  };
  await rpc("initialize", { protocolVersion: "2024-11-05", capabilities: {}, clientInfo: { name: "e2e", version: "1" } });
  mcp.stdin.write(JSON.stringify({ jsonrpc: "2.0", method: "notifications/initialized" }) + "\n");
  return { rpc, tool, stop: () => void mcp.kill() };
}

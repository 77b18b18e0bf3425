// The page's side of the shell: JSON calls through the script-message
// handler, raw bodies through the velmora scheme, events from the program.
const handler = window.webkit.messageHandlers.velmora;
const listeners = new Map();

// Commands that answer with bytes; their replies come over the scheme.
const RAW_REPLIES = new Set(["read_file", "wave_open", "wave_live", "wave_open_lazy", "wave_column"]);

export async function invoke(cmd, args = {}) {
  if (RAW_REPLIES.has(cmd)) {
    return invokeRaw(cmd, JSON.stringify(args), { "content-type": "application/json" });
  }
  return handler.postMessage({ cmd, args });
}

export async function invokeRaw(cmd, bytes, headers = {}) {
  const res = await fetch(`velmora://localhost/__cmd/${cmd}`, { method: "POST", body: bytes, headers });
  if (!res.ok) throw new Error(await res.text());
  const type = res.headers.get("content-type") || "";
  return type.startsWith("application/json") ? res.json() : res.arrayBuffer();
}

export function listen(event, fn) {
  if (!listeners.has(event)) listeners.set(event, new Set());
  listeners.get(event).add(fn);
  return () => listeners.get(event).delete(fn);
}

// Called by the program for every event it sends to this window.
window.__velmoraEvent = (event, payload) => {
  for (const fn of listeners.get(event) || []) fn(payload);
};

const state = { files: [], first: null, engine: null, errors: [] };
window.velmoraState = state;

async function takeFiles() {
  const paths = await invoke("take_pending_opens");
  if (!paths.length) return;
  state.files.push(...paths);
  showFiles();
  if (state.first === null) {
    const bytes = await invoke("read_file", { path: state.files[0] });
    state.first = new TextDecoder().decode(bytes);
    document.getElementById("content").textContent = state.first;
  }
}

// Agents attached to the program act on the files this page shows. The page
// has no editor yet: its documents are read-only to agents, and they read
// the files themselves.
const KINDS = { asc: "schematic", asy: "symbol", raw: "results" };
function kindOf(path) {
  const ext = path.slice(path.lastIndexOf(".") + 1).toLowerCase();
  return KINDS[ext] || "netlist";
}

function snapshot() {
  return {
    active: state.files.length ? state.files[0] : null,
    lib: null,
    docs: state.files.map((p) => ({
      key: p, path: p, kind: kindOf(p), dirty: false, canUndo: false, canRedo: false, text: null, readOnly: true,
    })),
  };
}

async function agentMethod(method, params) {
  switch (method) {
    case "snapshot":
      return snapshot();
    case "open":
      if (!state.files.includes(params.path)) state.files.push(params.path);
      showFiles();
      return null;
    case "close":
      state.files = state.files.filter((p) => p !== params.key);
      showFiles();
      return null;
    case "run":
      return invoke("engine", { cmd: "sim_run", args: { path: params.key } });
    case "plot":
      return null;
    default:
      throw new Error(`this window cannot ${method} documents yet`);
  }
}

async function answerAgent(req) {
  try {
    const result = await agentMethod(req.method, req.params || {});
    await invoke("agent_reply", { id: req.id, result: result ?? null });
  } catch (e) {
    await invoke("agent_reply", { id: req.id, error: String((e && e.message) || e) });
  }
}

function showFiles() {
  const list = document.getElementById("files");
  list.replaceChildren(...state.files.map((p) => Object.assign(document.createElement("li"), { textContent: p })));
}

async function start() {
  listen("agent-request", (req) => answerAgent(req).catch((e) => state.errors.push(String(e))));
  listen("agent-status", (n) => (state.agents = n));
  state.agents = await invoke("agent_status");
  listen("open-files", () => takeFiles().catch((e) => state.errors.push(String(e))));
  await takeFiles();
  try {
    state.engine = await invoke("engine", { cmd: "library_info", args: {} });
  } catch (e) {
    state.engine = { error: String(e) };
  }
  document.getElementById("engine").textContent = JSON.stringify(state.engine);
  state.ready = true;
}

start().catch((e) => state.errors.push(String(e)));

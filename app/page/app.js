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
  const list = document.getElementById("files");
  list.replaceChildren(...state.files.map((p) => Object.assign(document.createElement("li"), { textContent: p })));
  if (state.first === null) {
    const bytes = await invoke("read_file", { path: state.files[0] });
    state.first = new TextDecoder().decode(bytes);
    document.getElementById("content").textContent = state.first;
  }
}

async function start() {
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

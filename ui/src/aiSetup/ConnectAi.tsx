// "Connect AI Assistant": how an AI client starts Velmora's agent server,
// with one-click setup for the clients whose files the program edits. The
// command registered is always the one the program resolves itself.
import { useEffect, useState } from "react";
import { AlertTriangle, Check } from "lucide-react";
import { registerCommands } from "../commands/registry";
import { Dialog, showModal } from "../dialogs/modal";
import { inDesktop, mcpClientSet, mcpClientStatus, mcpCommand } from "../host/calls";
import { namespaceStore } from "../settings/settings";
import { CLIENT_MARKS, clientsFor, guessOs, looksTransient, pillText, quoteCommand, type Client, type ClientStatus, type CommandInfo, type SetUp } from "./clients";
import "./aiSetup.css";

const remembered = namespaceStore<{ client: string }>("connectAi", { client: "claude-code" });
const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

async function commandInfo(): Promise<CommandInfo> {
  try {
    const info = await mcpCommand<CommandInfo>();
    return { ...info, args: Array.isArray(info.args) ? info.args : ["mcp"] };
  } catch (e) {
    return { os: guessOs(), command: "ostrel", args: ["mcp"], version: null, error: message(e) };
  }
}

function CodeBlock({ setup }: { setup: SetUp }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(t);
  }, [copied]);
  return (
    <div className="vm-ai-code">
      <div className="vm-ai-code-head">
        <span>{setup.file ?? (setup.kind === "command" ? "Terminal" : "Configuration")}</span>
        <button
          type="button"
          className="vm-btn"
          onClick={() =>
            navigator.clipboard.writeText(setup.text).then(
              () => setCopied(true),
              () => {},
            )
          }
        >
          {copied ? "Copied" : "Copy"}
        </button>
      </div>
      <pre>{setup.text}</pre>
    </div>
  );
}

function Manual({ client }: { client: Client }) {
  const [which, setWhich] = useState(0);
  const setup = client.setups[Math.min(which, client.setups.length - 1)];
  return (
    <div className="vm-ai-manual">
      {client.setups.length > 1 ? (
        <div className="vm-ai-seg" role="radiogroup" aria-label="Set up with">
          {client.setups.map((s, i) => (
            <button key={s.kind} type="button" role="radio" aria-checked={i === which} className={"vm-btn" + (i === which ? " on" : "")} onClick={() => setWhich(i)}>
              {s.kind === "command" ? "Terminal command" : "Config file"}
            </button>
          ))}
        </div>
      ) : null}
      <ol>
        {setup.steps.map((s) => (
          <li key={s}>{s}</li>
        ))}
      </ol>
      <CodeBlock setup={setup} />
    </div>
  );
}

function OneClick({ client, status, info, refresh }: { client: Client; status: ClientStatus | undefined; info: CommandInfo; refresh: () => void }) {
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState<"added" | "removed" | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const name = client.config === "codex" ? "Codex" : client.name;
  const set = async (add: boolean) => {
    setBusy(true);
    setFailure(null);
    try {
      await mcpClientSet(client.config, info.command, add);
      setDone(add ? "added" : "removed");
      refresh();
    } catch (e) {
      setFailure(message(e));
    } finally {
      setBusy(false);
    }
  };
  const state = status?.state ?? "missing";
  const files = status?.files ?? [];
  let main;
  if (client.id === "claude-desktop" && status && !status.present && state === "missing") {
    main = (
      <>
        <button type="button" className="vm-btn primary" disabled>
          Add Velmora to {name}
        </button>
        <p>Install Claude Desktop and open it once, then come back here.</p>
      </>
    );
  } else {
    main = (
      <>
        {state === "current" ? (
          <p>Velmora is set up in {name}.</p>
        ) : (
          <button type="button" className="vm-btn primary" disabled={busy} onClick={() => void set(true)}>
            {state === "outdated" ? `Update Velmora in ${name}` : `Add Velmora to ${name}`}
          </button>
        )}
        {done === "added" ? <p>Next: {client.oneClick}</p> : null}
        {done === "removed" ? <p>Removed. Restart {name} to finish.</p> : null}
        {state === "outdated" && !done ? <p>{name} runs Velmora from another location. Update it to use this copy.</p> : null}
        {failure ? (
          <p className="vm-ai-error" role="alert">
            {failure}
          </p>
        ) : null}
      </>
    );
  }
  return (
    <div className="vm-ai-oneclick">
      {main}
      {files.length ? (
        <p className="vm-set-dim" title={files.join(" ")}>
          {files.length === 1 ? "File: " : "Files: "}
          {files.join(", ")}
          {state !== "missing" ? (
            <>
              {" "}
              <button type="button" className="vm-ai-link" disabled={busy} onClick={() => void set(false)}>
                Remove
              </button>
            </>
          ) : null}
        </p>
      ) : null}
    </div>
  );
}

function Mark({ client }: { client: Client }) {
  return <span className={`vm-ai-mark ${client.id}`}>{CLIENT_MARKS[client.id] ?? client.name.slice(0, 2)}</span>;
}

function ConnectAi({ close }: { close: () => void }) {
  const [info, setInfo] = useState<CommandInfo | null>(null);
  const [statuses, setStatuses] = useState<ClientStatus[]>([]);
  const [chosen, setChosen] = useState(remembered.get().client);
  const refresh = (i: CommandInfo | null = info) => {
    if (!i || !inDesktop()) return;
    mcpClientStatus<ClientStatus>(i.command).then(
      (list) => setStatuses(Array.isArray(list) ? list : []),
      () => setStatuses([]),
    );
  };
  useEffect(() => {
    let live = true;
    void commandInfo().then((i) => {
      if (!live) return;
      setInfo(i);
      refresh(i);
    });
    return () => {
      live = false;
    };
  }, []);
  const clients = clientsFor(info ?? { os: guessOs(), command: "ostrel", args: ["mcp"], version: null, error: null });
  const client = clients.find((c) => c.id === chosen) ?? clients[0];
  const statusOf = (c: Client) => statuses.find((s) => s.id === c.config);
  const status = statusOf(client);
  const live = inDesktop() && !!info && !info.error;
  const os = info?.os ?? guessOs();
  return (
    <Dialog
      title="Connect AI Assistant"
      width={860}
      onClose={close}
      footer={
        <button type="button" className="vm-btn primary" onClick={close}>
          Done
        </button>
      }
    >
      <p>Let an AI assistant open, edit and simulate your circuits through Velmora's MCP server.</p>
      <div className="vm-ai">
        <div className="vm-ai-tabs" role="tablist" aria-label="AI assistant" aria-orientation="vertical">
          {clients.map((c) => {
            const st = statusOf(c)?.state;
            return (
              <button
                key={c.id}
                type="button"
                role="tab"
                aria-selected={c === client}
                className={"vm-ai-tab" + (c === client ? " active" : "")}
                ref={(el) => {
                  if (el && c === client && document.activeElement?.closest(".vm-ai-tabs")) el.focus();
                }}
                onClick={() => {
                  setChosen(c.id);
                  remembered.set({ client: c.id });
                }}
              >
                <Mark client={c} />
                <span>{c.name}</span>
                {st === "current" ? <Check size={14} aria-label="Connected" /> : st === "outdated" ? <AlertTriangle size={14} aria-label="Needs updating" /> : null}
              </button>
            );
          })}
        </div>
        <div className="vm-ai-panel" role="tabpanel">
          <div className="vm-ai-title">
            <Mark client={client} />
            <strong>{client.name}</strong>
            {client.config ? <span className={`vm-ai-pill ${status?.state ?? "missing"}`}>{pillText(status)}</span> : null}
          </div>
          {status?.error ? <p className="vm-ai-error">{status.error}</p> : null}
          {client.oneClick && live ? (
            <>
              <OneClick key={client.id} client={client} status={status} info={info!} refresh={() => refresh()} />
              <details>
                <summary>Set it up by hand instead</summary>
                <Manual key={client.id} client={client} />
              </details>
            </>
          ) : (
            <Manual key={client.id} client={client} />
          )}
          {info ? (
            <p className="vm-ai-command">
              Clients run <code>{quoteCommand(info.command, os)} mcp</code>
              {info.version && !info.error ? (
                <>
                  {" "}
                  <Check size={12} /> responds (ostrel {info.version})
                </>
              ) : null}
              {info.error ? <span className="vm-ai-error"> {info.error}</span> : null}
            </p>
          ) : null}
          {info && looksTransient(info) ? (
            <p className="vm-ai-warn">
              Velmora is running from a temporary location. {os === "linux" ? "Keep the AppImage somewhere permanent first" : "Move it to Applications first"}, or this path will stop working.
            </p>
          ) : null}
        </div>
      </div>
    </Dialog>
  );
}

export function openConnectAi(): Promise<void> {
  return showModal<void>((close) => <ConnectAi close={() => close()} />);
}

export function registerConnectAi(): () => void {
  return registerCommands([{ id: "app.connectAi", title: "Connect AI Assistant…", category: "Tools", context: "global", keywords: "mcp claude codex agent assistant", run: () => openConnectAi() }]);
}

// A first page: shows the files handed to the program and what was dropped
// on the window, with a button and a text field to prove the page takes
// input. It holds the window's close only when asked to (holdClose).
import { useEffect, useState } from "react";
import { invoke, listen } from "../host";

export interface SkeletonState {
  ready: boolean;
  files: string[];
  drops: string[][];
  events: { event: string; payload: unknown }[];
  holdClose: boolean;
  errors: string[];
  cspViolations: string[];
}

export const state: SkeletonState = {
  ready: false,
  files: [],
  drops: [],
  events: [],
  holdClose: false,
  errors: [],
  cspViolations: [],
};

declare global {
  interface Window {
    velmoraSkeleton?: SkeletonState;
  }
}
window.velmoraSkeleton = state;

document.addEventListener("securitypolicyviolation", (e) => state.cspViolations.push(e.violatedDirective));

const TRACKED = ["open-files", "close-requested", "drag-enter", "drag-over", "drag-drop", "drag-leave"];

export function Skeleton() {
  const [files, setFiles] = useState<string[]>([]);
  const [drops, setDrops] = useState<string[][]>([]);
  const [clicks, setClicks] = useState(0);
  const [text, setText] = useState("");

  useEffect(() => {
    const take = async () => {
      try {
        const paths = await invoke<string[]>("take_pending_opens");
        state.files.push(...paths);
        setFiles([...state.files]);
      } catch (e) {
        state.errors.push(String(e));
      }
    };
    const offs = TRACKED.map((event) =>
      listen(event, (payload) => {
        state.events.push({ event, payload });
        if (event === "open-files") void take();
        if (event === "drag-drop") {
          state.drops.push((payload as { paths: string[] }).paths);
          setDrops([...state.drops]);
        }
        if (event === "close-requested") return state.holdClose;
        return undefined;
      }),
    );
    void take().then(() => {
      state.ready = true;
    });
    return () => offs.forEach((off) => off());
  }, []);

  return (
    <main className="skeleton">
      <h1>Velmora</h1>
      <section aria-label="Files">
        <h2>Files</h2>
        {files.length === 0 ? <p>No files were handed to the program.</p> : null}
        <ul id="files">
          {files.map((f) => (
            <li key={f}>{f}</li>
          ))}
        </ul>
      </section>
      <section aria-label="Dropped">
        <h2>Dropped</h2>
        <ul id="drops">
          {drops.flat().map((f, i) => (
            <li key={i}>{f}</li>
          ))}
        </ul>
      </section>
      <p>
        <button id="clicker" type="button" onClick={() => setClicks((n) => n + 1)}>
          Clicked {clicks}
        </button>
      </p>
      <p>
        <label>
          Note <input id="note" value={text} onChange={(e) => setText(e.target.value)} />
        </label>
        <output id="echo">{text}</output>
      </p>
    </main>
  );
}

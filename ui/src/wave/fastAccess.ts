// File › Convert to Fast Access: the open .raw file rewritten column after
// column, which large files open much faster in.
import type { Command } from "../commands/registry";
import { notify } from "../dialogs/toasts";
import { WaveformDocument } from "./document";
import { workspace } from "../documents/workspace";
import { waveFastAccess } from "../host/calls";
import { fileName } from "../host/paths";
import { waveModelOf } from "./commands";

function convertible(): WaveformDocument | null {
  const d = workspace.activeDoc();
  if (!(d instanceof WaveformDocument) || !d.path || !/\.raw$/i.test(d.path)) return null;
  const m = waveModelOf(d);
  if (m.live || m.isOp || m.ds.complex) return null;
  return /\bfastaccess\b/i.test(m.ds.meta.Flags ?? "") ? null : d;
}

export function fastAccessCommand(): Command {
  return {
    id: "wave.convertFastAccess",
    title: "Convert to Fast Access",
    category: "File",
    context: "waveform",
    keywords: "fastaccess raw large file column layout",
    enabled: () => !!convertible(),
    run: async () => {
      const d = convertible();
      if (!d?.path) return;
      const name = fileName(d.path);
      try {
        const r = await waveFastAccess(d.path);
        const m = waveModelOf(d);
        m.ds.meta = { ...m.ds.meta, Flags: `${m.ds.meta.Flags ?? ""} fastaccess`.trim() };
        notify(r === "already" ? `${name} already has the fast-access layout` : `${name} now has the fast-access layout`, { kind: "success", duration: 2500 });
      } catch (e) {
        notify(`Couldn't convert ${name}: ${e instanceof Error ? e.message : String(e)}`, { kind: "error" });
      }
    },
  };
}

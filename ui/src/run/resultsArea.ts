// Where the results of a run open: above their design, in one plot area that
// later results reuse as tabs, with a height a user can read; the share of
// the height the user gives the plot is kept per design.
import type { EditorDocument } from "../documents/document";
import type { Workspace } from "../documents/workspace";

/** The plot's share of the height it splits with its design, until the user moves the splitter. */
export const PLOT_SHARE = 0.55;
const shares = new Map<string, number>();
const watched = new WeakSet<Workspace>();

const keyOf = (design: EditorDocument) => design.path ?? design.id;

/** The group right above a design's group that holds only plots: the results area to reuse. */
function resultsArea(ws: Workspace, design: EditorDocument): string | null {
  const groups = ws.layout.groups;
  if (ws.layout.orientation !== "column") return null;
  const i = groups.findIndex((g) => g.tabs.includes(design.id));
  const above = i > 0 ? groups[i - 1] : null;
  return above && above.tabs.length && above.tabs.every((id) => ws.docs.get(id)?.kind === "waveform") ? above.id : null;
}

/** The plot's share of the pair of groups it splits with its design, when the two stand next to each other. */
export function plotShare(ws: Workspace, view: EditorDocument, design: EditorDocument): number | null {
  const groups = ws.layout.groups;
  const a = groups.findIndex((g) => g.active === view.id);
  const b = groups.findIndex((g) => g.tabs.includes(design.id));
  if (a < 0 || b !== a + 1 || ws.layout.orientation !== "column") return null;
  const total = groups[a].weight + groups[b].weight;
  return total > 0 ? groups[a].weight / total : null;
}

/** Opens a results view above its design: as a tab of the results area there, else in a new one of a readable height. */
export function placeResults(ws: Workspace, view: EditorDocument, design: EditorDocument, others: () => Iterable<[EditorDocument, EditorDocument]>): void {
  const area = resultsArea(ws, design);
  if (area) ws.open(view, { groupId: area });
  else {
    // Read before the split: the new group's first weights would be taken for the user's.
    const share = shares.get(keyOf(design)) ?? PLOT_SHARE;
    ws.openSplit(view, design.id, "column", true);
    const groups = ws.layout.groups;
    const a = groups.findIndex((g) => g.tabs.includes(view.id));
    const b = groups.findIndex((g) => g.tabs.includes(design.id));
    if (a >= 0 && b === a + 1) {
      const pair = groups[a].weight + groups[b].weight;
      const weights = groups.map((g) => g.weight);
      [weights[a], weights[b]] = [pair * share, pair * (1 - share)];
      ws.setWeights(weights);
    }
  }
  if (!watched.has(ws)) {
    watched.add(ws);
    // A splitter the user moves between a plot and its design is remembered for that design.
    ws.changed.subscribe(() => {
      for (const [v, d] of others()) {
        const s = plotShare(ws, v, d);
        if (s !== null) shares.set(keyOf(d), s);
      }
    });
  }
}

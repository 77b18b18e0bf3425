// Thumbnails of the examples: the schematic without its comments, drawn as
// SVG at 1.2 times, at most 640 pixels on its longer side.
import { schematicSvg } from "../export/schematicImage";
import { engineApi } from "../host/host";
import { schematicFromDoc } from "../schematic/records";
import { buildScene } from "../schematic/scene";
import { librarySymbols } from "../schematic/librarySymbols";

const MARGIN = 12;

export async function exampleSvg(text: string): Promise<string> {
  const rec = schematicFromDoc(await engineApi.parseSchematic(text));
  const plain = { ...rec, texts: rec.texts.filter((t) => t.kind !== "comment") };
  const cache = librarySymbols();
  await Promise.all([...new Set(plain.symbols.map((s) => s.name))].map((n) => cache.load(n)));
  const scene = buildScene(plain, (n) => cache.get(n));
  const [x0, y0, x1, y1] = scene.bounds ?? [0, 0, 64, 64];
  const longest = Math.max(x1 - x0, y1 - y0, 1);
  const scale = Math.min(1.2, (640 - 2 * MARGIN) / longest);
  return schematicSvg(scene, { scale, margin: MARGIN, palette: "theme" });
}

// A symbol drawn small: a one-part sheet painted by the schematic painter,
// scaled to fit and centred, for the part browser, the palette tiles and the
// component dialogs' heads.
import { useEffect, useRef } from "react";
import { paletteOf } from "../canvas/colors";
import { context2d } from "../canvas/surface";
import { renderOptions } from "../schematic/options";
import { paintScene } from "../schematic/paint";
import { type Attr, emptySchematic, type SymbolDef } from "../schematic/records";
import { buildScene } from "../schematic/scene";
import { settings } from "../settings/settings";
import { useStore } from "../settings/useStore";

/** The view that fits a box into a w × h area with a margin, at most `maxScale`. */
export function previewView(bounds: [number, number, number, number], w: number, h: number, maxScale: number, margin: number) {
  const bw = Math.max(16, bounds[2] - bounds[0]);
  const bh = Math.max(16, bounds[3] - bounds[1]);
  const scale = Math.max(0.01, Math.min(maxScale, (w - 2 * margin) / bw, (h - 2 * margin) / bh));
  const cx = (bounds[0] + bounds[2]) / 2;
  const cy = (bounds[1] + bounds[3]) / 2;
  return { scale, ox: w / 2 - cx * scale, oy: h / 2 - cy * scale };
}

export function SymbolPreview({ def, name, attrs = [], maxScale = 3, margin = 18, width, height }: {
  def: SymbolDef | null | undefined;
  name: string;
  attrs?: Attr[];
  maxScale?: number;
  margin?: number;
  width: number | string;
  height: number;
}) {
  const ref = useRef<HTMLCanvasElement>(null);
  // A theme change repaints with the new colours.
  const theme = useStore(settings).theme;
  const key = JSON.stringify(attrs);
  useEffect(() => {
    const el = ref.current;
    if (!el || !def) return;
    const paint = () => {
      const ctx = context2d(el);
      const w = el.clientWidth;
      const h = el.clientHeight;
      if (!ctx || w <= 0 || h <= 0) return;
      const dpr = window.devicePixelRatio || 1;
      el.width = Math.max(1, Math.round(w * dpr));
      el.height = Math.max(1, Math.round(h * dpr));
      const sch = { ...emptySchematic(), symbols: [{ id: "preview", name, x: 0, y: 0, orient: "R0", windows: [], attrs }] };
      const scene = buildScene(sch, () => def);
      const b = scene.bounds;
      if (![b[0], b[1], b[2], b[3]].every(Number.isFinite)) return;
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      paintScene(ctx, previewView([b[0], b[1], b[2], b[3]], w, h, maxScale, margin), w, h, scene, {}, {
        grid: false, unconnPins: true, anchors: false, palette: paletteOf(), pen: renderOptions().penThickness,
      });
    };
    paint();
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(paint);
    ro?.observe(el);
    return () => ro?.disconnect();
  }, [def, name, key, maxScale, margin, theme]); // eslint-disable-line react-hooks/exhaustive-deps
  return <canvas ref={ref} className="parts-preview" role="img" aria-label={"Preview of " + name} style={{ width, height, display: "block" }} />;
}

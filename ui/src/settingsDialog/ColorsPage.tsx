// The Colors page: palette choice, one row per colour slot with a picker
// and a hex field, a live plot sample, and the colours file.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Palette as PaletteIcon } from "lucide-react";
import { notify } from "../dialogs/toasts";
import * as host from "../host/host";
import { RENDER_DEFAULTS, schematicRender } from "../schematic/options";
import { ValueStore } from "../settings/observable";
import { settings } from "../settings/settings";
import { useStore, useVersion } from "../settings/useStore";
import { effectiveTheme } from "../theme/theme";
import { SLOTS, colourText, coloursFileText, hexOf, keepAlpha, overrideKey, readColour, readColoursFile, withOverride, type Overrides, type SlotEntry } from "../theme/colours";
import { registerSettingsPage, type Option } from "./registry";
import { Row, Section, Select, useRowFilter } from "./rows";
import { readUserFile } from "../settings/userFile";
import { PREVIEW_H, PREVIEW_W, drawWavePreview, waveSlotAt } from "./wavePreview";
import { paletteOf } from "../canvas/colors";
import { paintScene } from "../schematic/paint";
import { buildScene, type Scene } from "../schematic/scene";
import { librarySymbols } from "../schematic/librarySymbols";
import { SAMPLE_BLOCK, fitSample, sampleSheet, schematicSlotAt } from "./schematicSample";

const FILTER = { name: "Colors", extensions: ["json"] };
const PALETTES: Option<"modern" | "classic">[] = [
  { value: "modern", label: "Modern", tip: "Follows the light or dark theme" },
  { value: "classic", label: "Classic", tip: "Grey page, blue wires, navy parts, black bold text" },
];

const paletteNow = (): "modern" | "classic" => (schematicRender.get().palette === "classic" ? "classic" : "modern");
const overridesNow = (): Overrides => {
  const o = schematicRender.get().overrides;
  return o && typeof o === "object" ? o : {};
};
const currentKey = () => overrideKey(paletteNow(), effectiveTheme());

/** A slot's colour as the page currently draws it. */
export function slotColour(slot: string): string {
  let v = "";
  try {
    v = getComputedStyle(document.documentElement).getPropertyValue("--" + slot).trim();
  } catch {
    v = "";
  }
  return colourText(v);
}

export function setSlotOverride(slot: string, colour: string | null): void {
  const stored = colour === null ? null : keepAlpha(slotColour(slot), colour);
  schematicRender.set({ overrides: withOverride(overridesNow(), currentKey(), slot, stored) });
}

export async function exportColours(): Promise<void> {
  try {
    const path = await host.saveDialog({ title: "Export colors", filters: [FILTER], defaultPath: "colors.json" });
    if (!path) return;
    const colors = Object.fromEntries(SLOTS.map((s) => [s.slot, slotColour(s.slot)]));
    await host.writeFile(path, new TextEncoder().encode(coloursFileText(paletteNow(), colors)));
    notify("Colors exported");
  } catch (e) {
    notify(`Couldn't export colors: ${e instanceof Error ? e.message : String(e)}`, { kind: "error" });
  }
}

export async function importColours(): Promise<void> {
  try {
    const paths = await host.openDialog({ title: "Import colors", filters: [FILTER] });
    if (!paths || !paths.length) return;
    const file = readColoursFile(await readUserFile(paths[0], "not a Velmora colors file"));
    const key = overrideKey(file.palette, effectiveTheme());
    schematicRender.set({ palette: file.palette, overrides: { ...overridesNow(), [key]: { ...file.colors } } });
    notify("Colors imported");
  } catch (e) {
    notify(`Couldn't import colors: ${e instanceof Error ? e.message : String(e)}`, { kind: "warn" });
  }
}

export function resetColours(): void {
  schematicRender.set({ palette: RENDER_DEFAULTS.palette, overrides: {} });
}

/** The slot the page points at; shared by the rows and the sample. */
const activeSlot = new ValueStore<string>("sch-wire");
const rowElements = new Map<string, HTMLDivElement>();

function HexField({ slot, label, shown }: { slot: string; label: string; shown: string }) {
  const [text, setText] = useState(shown);
  useEffect(() => setText(shown), [shown]);
  const bad = !readColour(text);
  const commit = () => {
    if (!bad && text !== shown) setSlotOverride(slot, text.trim());
  };
  return (
    <input
      className={"vm-input vm-set-hex" + (bad ? " invalid" : "")}
      aria-label={`${label} hex color`}
      aria-invalid={bad || undefined}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          commit();
        } else if (e.key === "Escape" && text !== shown) {
          e.preventDefault();
          e.stopPropagation();
          setText(shown);
        }
      }}
    />
  );
}

function SlotRow({ entry, overrides, active }: { entry: SlotEntry; overrides: Record<string, string>; active: boolean }) {
  const { filter } = useRowFilter();
  // Reading a colour asks the style system; the Changed view skips rows it won't show.
  if (filter?.changedOnly && !(entry.slot in overrides)) return null;
  const shown = slotColour(entry.slot);
  const c = readColour(shown);
  return (
    <Row
      label={entry.label}
      keywords={`color colour ${entry.group}`}
      active={active}
      rowRef={(el) => {
        if (el) rowElements.set(entry.slot, el);
        else rowElements.delete(entry.slot);
      }}
      mod={{ changed: entry.slot in overrides, reset: () => setSlotOverride(entry.slot, null) }}
    >
      <input
        type="color"
        className="vm-set-picker"
        data-slot={entry.slot}
        aria-label={`${entry.label} color`}
        value={c ? hexOf(c) : "#000000"}
        onFocus={() => activeSlot.set(entry.slot)}
        onChange={(e) => setSlotOverride(entry.slot, e.target.value)}
      />
      <HexField slot={entry.slot} label={entry.label} shown={shown} />
    </Row>
  );
}

function PaletteRow() {
  const palette = paletteNow();
  return (
    <Row
      label="Palette"
      keywords="modern classic scheme colors file import export"
      mod={{ changed: palette !== RENDER_DEFAULTS.palette, reset: () => schematicRender.set({ palette: RENDER_DEFAULTS.palette }), def: "Modern" }}
    >
      <Select label="Palette" value={palette} options={PALETTES} onChange={(p) => schematicRender.set({ palette: p })} />
      <button type="button" className="vm-btn" title="Read a colors file" onClick={() => void importColours()}>
        {" Import…"}
      </button>
      <button type="button" className="vm-btn" title="Save these colors to a file" onClick={() => void exportColours()}>
        {" Export…"}
      </button>
    </Row>
  );
}

function SlotSections({ activeId }: { activeId: string | null }) {
  const overrides = overridesNow()[currentKey()] ?? {};
  return (
    <>
      {(["schematic", "waveform"] as const).map((group) => (
        <Section key={group} title={group === "schematic" ? "Schematic" : "Waveform"}>
          {SLOTS.filter((s) => s.group === group).map((s) => (
            <SlotRow key={s.slot} entry={s} overrides={overrides} active={s.slot === activeId} />
          ))}
        </Section>
      ))}
    </>
  );
}

function pick(slot: string): void {
  activeSlot.set(slot);
  const row = rowElements.get(slot);
  row?.scrollIntoView({ block: "nearest" });
  row?.querySelector<HTMLInputElement>("input[type=color]")?.click();
}

/** Sizes a sample canvas for the screen's pixels; drawing stays in CSS pixels. */
function atDeviceRatio(canvas: HTMLCanvasElement, g: CanvasRenderingContext2D): void {
  const dpr = window.devicePixelRatio || 1;
  canvas.width = PREVIEW_W * dpr;
  canvas.height = PREVIEW_H * dpr;
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
}

const sheet = sampleSheet();

function SchematicSample() {
  const ref = useRef<HTMLCanvasElement>(null);
  const s = useStore(settings);
  const symbols = librarySymbols();
  const version = useVersion(symbols.changed);
  const scene = useRef<{ scene: Scene; view: { scale: number; ox: number; oy: number } } | null>(null);
  useLayoutEffect(() => {
    const canvas = ref.current;
    const g = canvas?.getContext("2d");
    if (!canvas || !g) return;
    const sc = buildScene(sheet, (n) => (n === SAMPLE_BLOCK.name ? SAMPLE_BLOCK : symbols.get(n)));
    const view = fitSample(sc.bounds, PREVIEW_W, PREVIEW_H);
    scene.current = { scene: sc, view };
    atDeviceRatio(canvas, g);
    paintScene(g, view, PREVIEW_W, PREVIEW_H, sc, {}, { grid: true, unconnPins: true, anchors: false, palette: paletteOf(), pen: 1 });
  }, [s, version]);
  return (
    <canvas
      ref={ref}
      className="vm-set-sample"
      style={{ width: PREVIEW_W, height: PREVIEW_H }}
      aria-label="Schematic sample"
      onClick={(e) => {
        const held = scene.current;
        if (!held) return;
        const r = e.currentTarget.getBoundingClientRect();
        const { scale, ox, oy } = held.view;
        pick(schematicSlotAt(held.scene, (e.clientX - r.left - ox) / scale, (e.clientY - r.top - oy) / scale, 5 / scale));
      }}
    />
  );
}

function WaveSample() {
  const ref = useRef<HTMLCanvasElement>(null);
  const s = useStore(settings);
  useLayoutEffect(() => {
    const canvas = ref.current;
    const g = canvas?.getContext("2d");
    if (!canvas || !g) return;
    atDeviceRatio(canvas, g);
    const font = getComputedStyle(document.documentElement).getPropertyValue("--font-ui") || "sans-serif";
    drawWavePreview(g, slotColour, font);
  }, [s]);
  return (
    <canvas
      ref={ref}
      className="vm-set-sample"
      style={{ width: PREVIEW_W, height: PREVIEW_H }}
      aria-label="Waveform sample"
      onClick={(e) => {
        const r = e.currentTarget.getBoundingClientRect();
        pick(waveSlotAt(e.clientX - r.left, e.clientY - r.top));
      }}
    />
  );
}

function ColorsPage() {
  useStore(settings);
  const active = useStore(activeSlot);
  return (
    <div className="vm-set-colors">
      <Section>
        <PaletteRow />
      </Section>
      <div className="vm-set-colors-split">
        <div className="vm-set-colors-list">
          <SlotSections activeId={active} />
        </div>
        <div className="vm-set-colors-preview">
          <h3 className="vm-set-heading">Preview</h3>
          <SchematicSample />
          <WaveSample />
        </div>
      </div>
    </div>
  );
}

function ColorsRows() {
  useStore(settings);
  return (
    <>
      <Section title="Palette">
        <PaletteRow />
      </Section>
      <SlotSections activeId={null} />
    </>
  );
}

export function registerColorsPage(): () => void {
  return registerSettingsPage({ id: "colors", title: "Colors", order: 40, icon: PaletteIcon, render: () => <ColorsPage />, rows: () => <ColorsRows />, reset: resetColours });
}


// The pages the Settings dialog itself owns: General, Simulator, Drafting,
// Search Paths, and the Waveforms page of the viewer.
import { useEffect, useState } from "react";
import { ArrowUp, Cpu, FolderSearch, LineChart, PenTool, SlidersHorizontal, Trash2 } from "lucide-react";
import { analyticsSettings } from "../analytics/analytics";
import * as host from "../host/host";
import { buildSettings } from "../host/build";
import { TOLERANCES, defaultSimulationSettings, optionsLines, resetSimulationSettings, simulationSettings, updateSimulationSettings, validTolerance, type SimulationSettings } from "../run/simSettings";
import { RENDER_DEFAULTS, VIEW_DEFAULTS, parseUndoDepth, schematicRender, schematicView, type RenderOptions, type ViewOptions } from "../schematic/options";
import { defaultSettings, expandPath, resetSettings, setSymbolStyle, settings, toolsRepeat, updateSettings, type Settings } from "../settings/settings";
import { useStore } from "../settings/useStore";
import { WAVEFORMS_PAGE, WaveformsSettingsPage } from "../wave/WaveSettingsPage";
import { CheckboxGroup, Checkbox, CommitField, NumberField, Row, Section, Select } from "./rows";
import { modFor, numberFieldValue, optionLabel, registerSettingsPage, type Mod, type Option } from "./registry";


const settingsMod = (s: Settings) => modFor(s, defaultSettings(), updateSettings);

const THEMES: Option<Settings["theme"]>[] = [
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
  { value: "system", label: "System" },
];
const STYLES: Option<Settings["symbolStyle"]>[] = [
  { value: "ansi", label: "American (ANSI)", tip: "Zigzag resistor" },
  { value: "iec", label: "European (IEC)", tip: "Box resistor" },
];
const LAYOUTS: Option<Settings["uiMode"]>[] = [
  { value: "ribbon", label: "Ribbon" },
  { value: "classic", label: "Menu bar and toolbar" },
];
const ICON_SIZES: Option<Settings["iconSize"]>[] = [
  { value: "large", label: "Large" },
  { value: "small", label: "Small" },
];

function labelled<T extends keyof Settings>(mod: ReturnType<typeof settingsMod>, key: T, options: Option[]): Mod {
  return mod([key], optionLabel(options, defaultSettings()[key]));
}

function GeneralRows() {
  const s = useStore(settings);
  const analytics = analyticsSettings.get();
  // The switch exists only in a build that names somewhere to send reports.
  const [reports, setReports] = useState<boolean | null>(null);
  useEffect(() => {
    let live = true;
    void buildSettings().then((b) => live && setReports(b.analytics));
    return () => {
      live = false;
    };
  }, []);
  const mod = settingsMod(s);
  const d = defaultSettings();
  const number = (key: "netlistFontSize" | "netlistTabWidth", min: number, max: number) => (text: string) => updateSettings({ [key]: numberFieldValue(text, min, max, d[key]) });
  const check = (key: keyof Settings, label: string, extra: { tip?: string; keywords?: string } = {}) => ({
    label,
    checked: !!s[key],
    onChange: (v: boolean) => updateSettings({ [key]: v }),
    mod: mod([key], d[key] ? "on" : "off"),
    ...extra,
  });
  return (
    <>
      <Section title="Appearance">
        <Row label="Theme" mod={labelled(mod, "theme", THEMES)} keywords="dark light system appearance">
          <Select label="Theme" value={s.theme} options={THEMES} onChange={(theme) => updateSettings({ theme })} />
        </Row>
        <Row label="Resistor symbol" tip="Velmora's own library; other symbols are the same in both styles" mod={{ ...labelled(mod, "symbolStyle", STYLES), reset: () => setSymbolStyle("ansi") }} keywords="symbol style american european ansi iec zigzag box">
          <Select label="Symbol style" value={s.symbolStyle} options={STYLES} onChange={setSymbolStyle} />
        </Row>
      </Section>
      <Section title="Window">
        <Row label="Commands" mod={labelled(mod, "uiMode", LAYOUTS)} keywords="layout ribbon menu bar toolbar classic">
          <Select label="Layout" value={s.uiMode} options={LAYOUTS} onChange={(uiMode) => updateSettings({ uiMode })} />
        </Row>
        {s.uiMode !== "classic" ? (
          <Row label="Ribbon icons" mod={labelled(mod, "iconSize", ICON_SIZES)} keywords="icon size">
            <Select label="Icon size" value={s.iconSize} options={ICON_SIZES} onChange={(iconSize) => updateSettings({ iconSize })} />
          </Row>
        ) : null}
        <CheckboxGroup
          label="Show"
          items={[...(s.uiMode === "classic" ? [check("showToolbar", "Toolbar")] : []), check("showTabs", "Document tabs"), check("showStatusBar", "Status bar")]}
        />
      </Section>
      <Section title="Editors">
        <Row label="Netlist font size" mod={mod(["netlistFontSize"], String(d.netlistFontSize))} keywords="netlist editor font size">
          <NumberField label="Font size" value={s.netlistFontSize} onChange={number("netlistFontSize", 8, 32)} />
        </Row>
        <Row label="Netlist tab width" mod={mod(["netlistTabWidth"], String(d.netlistTabWidth))} keywords="netlist editor tab width">
          <NumberField label="Tab width" value={s.netlistTabWidth} onChange={number("netlistTabWidth", 1, 16)} />
        </Row>
        <CheckboxGroup label="" items={[check("netlistWrap", "Wrap long netlist lines", { keywords: "netlist editor wrap long lines" })]} />
        <CheckboxGroup
          label=""
          items={[check("liveDiagnostics", "Check schematics while editing", { tip: "Unconnected pins, missing models, directive typos", keywords: "schematic check while editing live diagnostics" })]}
        />
      </Section>
      <Section title="Privacy">
        {reports === null ? null : reports ? (
          <CheckboxGroup
            label=""
            items={[
              {
                label: "Share anonymous usage data",
                tip: "Which commands are used and how simulations go, as names and numbers. Never your circuits, paths or file names.",
                keywords: "analytics telemetry",
                checked: analytics.enabled,
                onChange: (enabled) => analyticsSettings.set({ enabled }),
                mod: { changed: analytics.enabled, reset: () => analyticsSettings.reset(), def: "off" },
              },
            ]}
          />
        ) : (
          <p className="vm-set-dim vm-set-privacy">This build of Velmora sends no usage data: nothing leaves this machine.</p>
        )}
      </Section>
    </>
  );
}

function resetGeneral(): void {
  resetSettings(["theme", "uiMode", "showToolbar", "showStatusBar", "showTabs", "liveDiagnostics", "iconSize", "netlistFontSize", "netlistTabWidth", "netlistWrap"]);
  setSymbolStyle("ansi");
  analyticsSettings.reset();
}

// Simulator

const METHODS: Option<SimulationSettings["method"]>[] = [
  { value: "default", label: "Default (trapezoidal)", tip: "Matches LTspice's default" },
  { value: "trap", label: "Trapezoidal", tip: "Accurate; may ring on stiff circuits" },
  { value: "modtrap", label: "Modified trap", tip: "Trapezoidal with ringing damped" },
  { value: "gear", label: "Gear", tip: "Most stable; slightly damps oscillation" },
];
const THREADS: Option<number>[] = [{ value: 0, label: "Automatic" }, ...[1, 2, 4, 8, 16].map((n) => ({ value: n, label: String(n) }))];

function tolDefault(sim: SimulationSettings): string {
  const set = TOLERANCES.filter((t) => sim.tol[t.key].trim());
  return set.length === 1 ? `${set[0].key}=${set[0].def}` : "engine defaults";
}

async function chooseFolder(title: string): Promise<string | null> {
  const picked = await host.openDialog({ title, directory: true });
  return picked && picked.length ? picked[0] : null;
}

function SimulatorRows() {
  const s = useStore(settings);
  const sim = useStore(simulationSettings);
  const d = defaultSimulationSettings();
  const mod = modFor(sim, d, updateSimulationSettings);
  const top = settingsMod(s);
  const save = (k: keyof SimulationSettings["save"]) => (v: boolean) => updateSimulationSettings({ save: { ...sim.save, [k]: v } });
  const saveMod = (k: keyof SimulationSettings["save"]): Mod => ({ changed: sim.save[k] !== d.save[k], reset: () => save(k)(d.save[k]), def: d.save[k] ? "on" : "off" });
  const aid = (k: "noopiter" | "skipGmin" | "skipSource", label: string, tip: string, keywords: string) => ({
    label,
    tip,
    keywords,
    checked: !sim[k],
    onChange: (v: boolean) => updateSimulationSettings({ [k]: !v }),
    mod: mod([k], "on"),
  });
  const tolChanged = TOLERANCES.some((t) => sim.tol[t.key].trim() !== "");
  return (
    <>
      <Section title="Solver" tip="Defaults for every run; a netlist's own .options win">
        <Row label="Integration method" mod={mod(["method"], "Trapezoidal")} keywords="spice trapezoidal gear modified trap">
          <Select label="Integration method" value={sim.method} options={METHODS} onChange={(method) => updateSimulationSettings({ method })} />
        </Row>
        <Row label="Threads" mod={mod(["threads"], "Automatic")}>
          <Select label="Threads" value={sim.threads} options={THREADS} onChange={(threads) => updateSimulationSettings({ threads })} />
        </Row>
        <CheckboxGroup
          label="Convergence aids"
          keywords="spice operating point dc"
          items={[
            aid("noopiter", "Direct Newton iteration", "Off: noopiter", "noopiter"),
            aid("skipGmin", "Gmin stepping", "Off: gminsteps=0", "gminsteps"),
            aid("skipSource", "Source stepping", "Off: srcsteps=0", "srcsteps"),
          ]}
        />
        <Row
          label="Tolerances"
          keywords={"spice " + TOLERANCES.map((t) => `${t.key} ${t.label}`).join(" ")}
          mod={{ changed: tolChanged, reset: () => updateSimulationSettings({ tol: { ...d.tol } }), def: tolDefault(sim) }}
        >
          <div className="vm-set-tols">
            {TOLERANCES.map((t) => {
              const bad = !validTolerance(sim.tol[t.key]);
              return (
                <label key={t.key} className="vm-set-tol" title={`${t.hint} (default ${t.def})`}>
                  <span>{t.key}</span>
                  <input
                    className={"vm-input" + (bad ? " invalid" : "")}
                    aria-label={t.label}
                    aria-invalid={bad || undefined}
                    placeholder={t.def}
                    value={sim.tol[t.key]}
                    onChange={(e) => updateSimulationSettings({ tol: { ...sim.tol, [t.key]: e.target.value } })}
                  />
                </label>
              );
            })}
          </div>
        </Row>
      </Section>
      <Section title="Output">
        <CheckboxGroup
          label="Save when no .save"
          tip="Vectors written when the netlist has no .save"
          keywords="save defaults"
          items={[
            { label: "Device currents", tip: "I(R1), Ic(Q1)", checked: sim.save.device_currents, onChange: save("device_currents"), mod: saveMod("device_currents") },
            { label: "Subcircuit node voltages", tip: "V(x1:n001)", checked: sim.save.subckt_voltages, onChange: save("subckt_voltages"), mod: saveMod("subckt_voltages") },
            { label: "Subcircuit device currents", tip: "I(x1:R2)", checked: sim.save.subckt_currents, onChange: save("subckt_currents"), mod: saveMod("subckt_currents") },
          ]}
        />
        <CheckboxGroup
          label="Raw files"
          keywords="compression results"
          items={[
            { label: "Compress transient data", tip: "Off: plotwinsize=0", keywords: "plotwinsize compression", checked: sim.compress, onChange: (compress) => updateSimulationSettings({ compress }), mod: mod(["compress"], "on") },
            { label: "ASCII .raw files", checked: sim.ascii, onChange: (ascii) => updateSimulationSettings({ ascii }), mod: mod(["ascii"], "off") },
          ]}
        />
        <Row label="Results folder" keywords="results output raw log directory" mod={mod(["outDir"], "next to the input file")}>
          <div className="vm-set-path">
            <input className="vm-input" aria-label="Results folder" placeholder="Next to the input file" value={sim.outDir} onChange={(e) => updateSimulationSettings({ outDir: e.target.value })} />
            <button type="button" className="vm-btn" onClick={() => void chooseFolder("Folder for simulation results").then((dir) => dir && updateSimulationSettings({ outDir: dir }))}>
              Browse…
            </button>
          </div>
        </Row>
      </Section>
      <Section title="Running">
        <CheckboxGroup
          label=""
          keywords="operation"
          items={[
            { label: "Save all files before a run", checked: s.saveBeforeRun, onChange: (saveBeforeRun) => updateSettings({ saveBeforeRun }), mod: top(["saveBeforeRun"], "off") },
            { label: "Delete .raw files when a schematic closes", checked: s.deleteRawOnClose, onChange: (deleteRawOnClose) => updateSettings({ deleteRawOnClose }), mod: top(["deleteRawOnClose"], "off") },
          ]}
        />
      </Section>
    </>
  );
}

function SimulatorFooter() {
  const sim = useStore(simulationSettings);
  const line = optionsLines(sim)[0];
  return (
    <span className={"vm-set-footnote" + (line ? "" : " dim")} title="Added to every run; the netlist's own .options win">
      {line ?? "No .options added"}
    </span>
  );
}

// Drafting

const FONTS = ["Arial", "Helvetica", "Liberation Sans", "Segoe UI", "Verdana", "Tahoma", "DejaVu Sans"];
const SIZES = [0.75, 0.9, 1, 1.15, 1.25, 1.5, 1.75, 2];

export function fontSizeOptions(current: number): Option<number>[] {
  const list = SIZES.includes(current) || !Number.isFinite(current) ? SIZES : [...SIZES, current].sort((a, b) => a - b);
  return list.map((v) => ({ value: v, label: `${Math.round(v * 100)}%${v === 1 ? " (default)" : ""}` }));
}

export function penValue(v: unknown): number {
  const n = Math.round(Number(v));
  return Number.isFinite(n) ? Math.min(10, Math.max(1, n)) : 1;
}

function DraftingRows() {
  const s = useStore(settings);
  const view = schematicView.get();
  const render = schematicRender.get();
  const font = { ...RENDER_DEFAULTS.font, ...render.font };
  const vmod = modFor<ViewOptions>(view, VIEW_DEFAULTS, (p) => schematicView.set(p));
  const rmod = modFor<RenderOptions>(render, RENDER_DEFAULTS, (p) => schematicRender.set(p));
  const setFont = (patch: Partial<RenderOptions["font"]>) => schematicRender.set({ font: { ...font, ...patch } });
  const fontMod = (k: keyof RenderOptions["font"], def: string): Mod => ({ changed: font[k] !== RENDER_DEFAULTS.font[k], reset: () => setFont({ [k]: RENDER_DEFAULTS.font[k] }), def });
  const vcheck = (k: keyof ViewOptions, label: string, tip?: string) => ({ label, tip, checked: !!view[k], onChange: (v: boolean) => schematicView.set({ [k]: v }), mod: vmod([k], VIEW_DEFAULTS[k] ? "on" : "off") });
  const vselect = <K extends "rightClickPart" | "dragEmpty" | "cursorStyle">(k: K, label: string, options: Option<ViewOptions[K]>[]) => (
    <Select label={label} value={view[k]} options={options} onChange={(v) => schematicView.set({ [k]: v } as Partial<ViewOptions>)} />
  );
  const RIGHT: Option<ViewOptions["rightClickPart"]>[] = [{ value: "ltspice", label: "Edit it" }, { value: "menu", label: "Show a menu" }];
  const DRAG: Option<ViewOptions["dragEmpty"]>[] = [{ value: "pan", label: "Pan" }, { value: "select", label: "Select" }];
  const CURSOR: Option<ViewOptions["cursorStyle"]>[] = [{ value: "crosshair", label: "Small cross" }, { value: "fullCrosshair", label: "Full cross-hair" }, { value: "arrow", label: "Arrow" }];
  const profileOn = toolsRepeat({ ...s, repeatTools: "profile" });
  const REPEAT: Option<Settings["repeatTools"]>[] = [{ value: "profile", label: `Keyboard profile (${profileOn ? "on" : "off"})` }, { value: "on", label: "On" }, { value: "off", label: "Off" }];
  const families = font.family && !FONTS.includes(font.family) ? [...FONTS, font.family] : FONTS;
  const familyOptions: Option<string>[] = [{ value: "", label: "Default" }, ...families.map((f) => ({ value: f, label: f }))];
  const top = settingsMod(s);
  return (
    <>
      <Section title="Wires">
        <CheckboxGroup
          label="Drawing"
          items={[
            vcheck("orthoWires", "Orthogonal wires", "Ctrl toggles while drawing"),
            vcheck("orthoStretch", "Orthogonal stretch", "Ctrl toggles while dragging"),
            vcheck("cutAngledWires", "Cut angled wires in Stretch", "Clicking along an angled wire breaks it there"),
            vcheck("allowPinShorts", "Allow direct pin shorts", "A wire drawn through a part stays straight instead of putting the part in series"),
          ]}
        />
      </Section>
      <Section title="Mouse">
        <Row label="Right-click on a part" tip="Shift+right-click always shows the menu" mod={vmod(["rightClickPart"], optionLabel(RIGHT, VIEW_DEFAULTS.rightClickPart))}>
          {vselect("rightClickPart", "Right-click on a part", RIGHT)}
        </Row>
        <Row label="Drag on empty space" tip="Shift+drag always draws a selection box" mod={vmod(["dragEmpty"], optionLabel(DRAG, VIEW_DEFAULTS.dragEmpty))}>
          {vselect("dragEmpty", "Drag on empty space", DRAG)}
        </Row>
        <Row label="Cursor" mod={vmod(["cursorStyle"], optionLabel(CURSOR, VIEW_DEFAULTS.cursorStyle))}>
          {vselect("cursorStyle", "Cursor while editing", CURSOR)}
        </Row>
        <CheckboxGroup label="Wheel and edges" items={[vcheck("reverseWheel", "Reverse wheel zoom", "Wheel towards you zooms in"), vcheck("autoScroll", "Auto-scroll at the edge", "While wiring, moving or selecting")]} />
      </Section>
      <Section title="Editing">
        <Row label="Repeat tools after use" tip="Off: a tool returns to Select after one action; Shift+click repeats it" mod={top(["repeatTools"], REPEAT[0].label)}>
          <Select label="Repeat tools after use" value={s.repeatTools} options={REPEAT} onChange={(repeatTools) => updateSettings({ repeatTools })} />
        </Row>
        <Row label="Undo levels" mod={vmod(["undoDepth"], String(VIEW_DEFAULTS.undoDepth))}>
          <CommitField
            label="Undo history size"
            width={70}
            value={String(view.undoDepth)}
            onCommit={(t) => {
              const n = parseUndoDepth(t);
              if (n !== null) schematicView.set({ undoDepth: n });
            }}
          />
        </Row>
      </Section>
      <Section title="Text and lines">
        <Row label="Font" keywords="drawing font face family" mod={fontMod("family", optionLabel(familyOptions, RENDER_DEFAULTS.font.family))}>
          <Select label="Font face" value={font.family} options={familyOptions} onChange={(family) => setFont({ family })} />
        </Row>
        <Row label="Text size" tip="Scale of the file's text sizes" keywords="drawing font size" mod={fontMod("sizeScale", "100%")}>
          <Select label="Font size" value={font.sizeScale} options={fontSizeOptions(font.sizeScale)} onChange={(sizeScale) => setFont({ sizeScale })} />
        </Row>
        <CheckboxGroup label="" items={[{ label: "Bold text", keywords: "drawing font", checked: font.bold, onChange: (bold) => setFont({ bold }), mod: fontMod("bold", RENDER_DEFAULTS.font.bold ? "on" : "off") }]} />
        <Row label="Pen thickness" tip="Wide shapes are drawn twice as thick" keywords="drawing line width" mod={rmod(["penThickness"], `${RENDER_DEFAULTS.penThickness} px`)}>
          <Select
            label="Pen thickness"
            value={penValue(render.penThickness)}
            options={Array.from({ length: 10 }, (_, i) => ({ value: i + 1, label: `${i + 1} px` }))}
            onChange={(v) => schematicRender.set({ penThickness: penValue(v) })}
          />
        </Row>
      </Section>
    </>
  );
}

function resetDrafting(): void {
  schematicView.reset();
  resetSettings(["repeatTools"]);
  schematicRender.set({ font: { ...RENDER_DEFAULTS.font }, penThickness: RENDER_DEFAULTS.penThickness });
}

// Search Paths

function FolderList({ title, list, disabled, onChange }: { title: string; list: string[]; disabled?: { list: string[]; set: (l: string[]) => void }; onChange: (l: string[]) => void }) {
  const add = async () => {
    const dir = (await chooseFolder(`Add a folder to ${title}`))?.trim();
    if (!dir) return;
    onChange([...list.filter((p) => p !== dir), dir]);
  };
  const addButton = (
    <button type="button" className="vm-btn" aria-label={`Add to ${title}`} onClick={() => void add()}>
      Add Folder…
    </button>
  );
  if (!list.length) {
    return (
      <div className="vm-set-folders">
        <span className="vm-set-none">None</span>
        {addButton}
      </div>
    );
  }
  return (
    <div className="vm-set-folders">
      {list.map((p, i) => {
        const expanded = expandPath(p);
        return (
          <div key={p} className="vm-set-folder">
            {disabled ? (
              <input
                type="checkbox"
                title="Search this folder"
                aria-label={`Search ${p}`}
                checked={!disabled.list.includes(p)}
                onChange={(e) => disabled.set(e.target.checked ? disabled.list.filter((x) => x !== p) : [...disabled.list, p])}
              />
            ) : null}
            <span className="vm-set-folder-path" title={expanded !== p ? expanded : undefined}>
              {p}
            </span>
            <button
              type="button"
              className="vm-icon-btn"
              aria-label="Move up"
              title="Move up"
              disabled={i === 0}
              onClick={() => {
                const next = [...list];
                [next[i - 1], next[i]] = [next[i], next[i - 1]];
                onChange(next);
              }}
            >
              <ArrowUp size={13} />
            </button>
            <button type="button" className="vm-icon-btn" aria-label="Remove" title="Remove" onClick={() => onChange(list.filter((x) => x !== p))}>
              <Trash2 size={13} />
            </button>
          </div>
        );
      })}
      {addButton}
    </div>
  );
}

function PathsRows() {
  const s = useStore(settings);
  const mod = settingsMod(s);
  const [detected, setDetected] = useState<string[]>([]);
  useEffect(() => {
    let live = true;
    host.defaultPaths().then(
      (p) => live && setDetected(Array.isArray(p?.libRoots) ? p.libRoots.filter((x) => typeof x === "string") : []),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  const others = detected.filter((d) => d !== s.ltspiceLib);
  return (
    <>
      <Section title="Folders" tip="Lookup order: the schematic's folder, your files, symbol folders, Velmora's library, the LTspice library. Paths may use $HOME, $VAR or %VAR%">
        <Row label="Your files" keywords="user files folder" mod={mod(["userFilesDir"], "~/Documents/Velmora")}>
          <div className="vm-set-path">
            <input className="vm-input" aria-label="User files folder" placeholder="~/Documents/Velmora" value={s.userFilesDir} onChange={(e) => updateSettings({ userFilesDir: e.target.value })} />
            <button type="button" className="vm-btn" onClick={() => void chooseFolder("Choose your files folder").then((dir) => dir && updateSettings({ userFilesDir: dir }))}>
              Browse…
            </button>
          </div>
        </Row>
        <Row label="LTspice library" tip="An installed LTspice lib folder (with sym and cmp)" keywords="ltspice lib path" stack>
          <div className="vm-set-path">
            <CommitField label="LTspice library folder" placeholder="None" value={s.ltspiceLib} onCommit={(t) => updateSettings({ ltspiceLib: t.trim() })} />
            <button type="button" className="vm-btn" onClick={() => void chooseFolder("Choose the LTspice library folder").then((dir) => dir && updateSettings({ ltspiceLib: dir }))}>
              Browse…
            </button>
          </div>
          {others.length ? (
            <select className="vm-input" aria-label="Detected LTspice libraries" style={{ width: 90 }} value="" onChange={(e) => e.target.value && updateSettings({ ltspiceLib: e.target.value })}>
              <option value="">Found…</option>
              {others.map((d) => (
                <option key={d} value={d}>
                  {d}
                </option>
              ))}
            </select>
          ) : null}
        </Row>
      </Section>
      <Section title="Search order">
        <Row label="Symbol folders" keywords="symbols library path" mod={mod(["symbolPaths", "disabledSymbolPaths"], "none")} stack>
          <FolderList
            title="Symbol folders"
            list={s.symbolPaths}
            disabled={{ list: s.disabledSymbolPaths, set: (disabledSymbolPaths) => updateSettings({ disabledSymbolPaths }) }}
            onChange={(symbolPaths) => updateSettings({ symbolPaths, disabledSymbolPaths: s.disabledSymbolPaths.filter((p) => symbolPaths.includes(p)) })}
          />
        </Row>
        <Row label="Library folders" tip=".include and .lib files without a full path" keywords="include lib models path" mod={mod(["libraryPaths"], "none")} stack>
          <FolderList title="Library folders" list={s.libraryPaths} onChange={(libraryPaths) => updateSettings({ libraryPaths })} />
        </Row>
      </Section>
    </>
  );
}

// Waveforms: the viewer's own page, found in search through its texts.
function WaveformRows() {
  return (
    <Section title="Plot">
      <Row label="Waveform viewer" keywords={[WAVEFORMS_PAGE.keywords, ...WAVEFORMS_PAGE.texts].join(" ")} stack>
        <WaveformsSettingsPage />
      </Row>
    </Section>
  );
}

export function registerBuiltinPages(): () => void {
  const offs = [
    registerSettingsPage({ id: "general", title: "General", order: 10, icon: SlidersHorizontal, render: () => <GeneralRows />, reset: resetGeneral }),
    registerSettingsPage({ id: "simulator", title: "Simulator", order: 20, icon: Cpu, render: () => <SimulatorRows />, reset: resetSimulationSettings, footer: () => <SimulatorFooter /> }),
    registerSettingsPage({ id: "drafting", title: "Drafting", order: 30, icon: PenTool, render: () => <DraftingRows />, reset: resetDrafting }),
    registerSettingsPage({ id: "waveforms", title: WAVEFORMS_PAGE.title, order: WAVEFORMS_PAGE.order, icon: LineChart, render: () => <WaveformsSettingsPage />, rows: () => <WaveformRows />, reset: WAVEFORMS_PAGE.reset }),
    registerSettingsPage({ id: "paths", title: "Search Paths", order: 60, icon: FolderSearch, render: () => <PathsRows />, reset: () => resetSettings(["userFilesDir", "symbolPaths", "disabledSymbolPaths", "libraryPaths"]) }),
  ];
  return () => offs.forEach((f) => f());
}

export { Checkbox };

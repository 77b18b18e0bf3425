// The example circuits the program carries, and opening one as a new,
// unsaved schematic.
import * as host from "../host/host";
import { SchematicDocument } from "../schematic/document";
import { workspace, type Workspace } from "../documents/workspace";
import t0 from "../../../examples/gallery/sync_buck_showcase.asc?raw";
import t1 from "../../../examples/gallery/rc_lowpass_ac.asc?raw";
import t2 from "../../../examples/gallery/lc_resonance.asc?raw";
import t3 from "../../../examples/gallery/halfwave_rectifier.asc?raw";
import t4 from "../../../examples/gallery/double_pulse_test.asc?raw";
import t5 from "../../../examples/gallery/fullbridge_rectifier.asc?raw";
import t6 from "../../../examples/gallery/divider_op.asc?raw";
import t7 from "../../../examples/gallery/rc_step_sweep.asc?raw";
import t8 from "../../../examples/gallery/counter_dac_rc.asc?raw";
import t9 from "../../../examples/gallery/ce_amplifier.asc?raw";

export interface Example {
  file: string;
  title: string;
  category: string;
  description: string;
  text: string;
}

const ALL: Example[] = [
  { file: "sync_buck_showcase.asc", title: "Synchronous buck, closed loop", category: "Showcase", description: "12 V to 3.3 V / 3 A at 500 kHz: VDMOS power stage, dead-time drive, Type-III error amp, soft-start and a 1 A to 3 A load step; .meas reports ripple, transient response and efficiency.", text: t0 },
  { file: "rc_lowpass_ac.asc", title: "RC low-pass (AC)", category: "Filters", description: "Bode plot of a first-order RC filter with a 1.6 kHz corner.", text: t1 },
  { file: "lc_resonance.asc", title: "Series RLC resonance", category: "Filters", description: "AC sweep of a series RLC; the capacitor voltage peaks near 5 kHz.", text: t2 },
  { file: "halfwave_rectifier.asc", title: "Half-wave rectifier", category: "Power", description: "A diode and a smoothing capacitor turn a 50 Hz sine into ripple DC.", text: t3 },
  { file: "double_pulse_test.asc", title: "MOSFET double pulse test", category: "Power", description: "Switching losses at 48 V / 20 A: the first pulse ramps the load inductor, the DUT turns off under load and back on into the freewheeling current; .meas integrates Vds x Id for Eoff and Eon. Notes on shunt placement and scope grounds.", text: t4 },
  { file: "fullbridge_rectifier.asc", title: "Full-bridge rectifier", category: "Power", description: "Four-diode bridge from a floating 12 V / 60 Hz source into a 470 uF reservoir and 100 ohm load; .meas reports average output and ripple.", text: t5 },
  { file: "divider_op.asc", title: "Voltage divider (.op)", category: "Basics", description: "DC operating point of a resistive divider; hover nets to read voltages.", text: t6 },
  { file: "rc_step_sweep.asc", title: "RC step sweep (.step)", category: "Basics", description: "Step response of an RC for three resistor values in one run.", text: t7 },
  { file: "counter_dac_rc.asc", title: "Counter-driven DAC into an RC", category: "Mixed signal", description: "Event-driven logic: a 1 MHz clock drives a 4-bit counter and DAC; an RC smooths the staircase. Probe the logic wires for logic traces; .meas times the clock and the counter wrap at exact edges.", text: t8 },
  { file: "ce_amplifier.asc", title: "Common-emitter amplifier", category: "Amplifiers", description: "A biased NPN stage with a gain of about -4.7.", text: t9 },
];

/** The examples whose text came with the program, in their order. */
export const EXAMPLES: Example[] = ALL.filter((e) => typeof e.text === "string" && e.text.length > 0);

export function exampleCategories(list: Example[] = EXAMPLES): string[] {
  return [...new Set(list.map((e) => e.category))];
}

export async function openGalleryExample(example: Example, ws: Workspace = workspace): Promise<SchematicDocument> {
  const parsed = await host.engineApi.parseSchematic(example.text);
  const active = ws.activeDoc();
  if (active instanceof SchematicDocument && !active.path && !active.isDirty && active.itemCount === 0) ws.close(active.id);
  const doc = new SchematicDocument(parsed, null);
  doc.suggestedName = example.file;
  doc.setUntitledTitle(example.title);
  ws.open(doc);
  return doc;
}

const thumbnails = new Map<string, Promise<string | null>>();

/** A data address of the example's picture; a failure is forgotten so the next call tries again. */
export function exampleThumbnail(file: string): Promise<string | null> {
  const held = thumbnails.get(file);
  if (held) return held;
  const example = EXAMPLES.find((e) => e.file === file);
  if (!example) return Promise.resolve(null);
  const job = import("./thumbnail")
    .then(({ exampleSvg }) => exampleSvg(example.text))
    .then((svg) => "data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg))
    .catch(() => {
      thumbnails.delete(file);
      return null;
    });
  thumbnails.set(file, job);
  return job;
}

/** The examples folder beside an installed LTspice library, or nothing. */
export function installedExamplesFolder(ltspiceLib: string): string | null {
  const lib = ltspiceLib.trim().replace(/[\\/]+$/, "");
  if (!lib) return null;
  const parts = lib.split(/[\\/]/);
  const up = /^sym$/i.test(parts[parts.length - 1]) ? 2 : 1;
  const base = parts.slice(0, Math.max(0, parts.length - up)).join("/");
  return base + "/examples";
}

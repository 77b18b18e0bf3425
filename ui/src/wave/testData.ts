// Data sets for the viewer's tests: only what a case sets differs from an empty transient.
import type { WaveDataset } from "../host/waveMessage";

export const col = (...v: number[]) => Float64Array.from(v);

export function waveData(over: Partial<WaveDataset> = {}): WaveDataset {
  return { title: "", analysis: "tran", complex: false, logX: false, variables: [], runs: [], meta: {}, path: "", ...over };
}

// The library's own symbols, for drawings that belong to no sheet: palette
// tiles while no schematic is open, the colour sample, example thumbnails.
// One cache serves them all until the library settings change.
import { engineApi } from "../host/host";
import { libraryConfig } from "../settings/settings";
import { SymbolCache } from "./symbols";

let held: { key: string; cache: SymbolCache } | null = null;

export function librarySymbols(): SymbolCache {
  const config = libraryConfig();
  const key = JSON.stringify(config);
  if (held?.key !== key) held = { key, cache: new SymbolCache((names) => engineApi.loadSymbols(names, "", config)) };
  return held.cache;
}

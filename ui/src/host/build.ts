// What the program was built with: whether it has an update address and a
// usage report address at all.
import { inDesktop, invoke } from "./shell";
import pkg from "../../package.json";

/** The package file carries the version, which the build keeps equal to the program's. */
export const APP_VERSION: string = pkg.version;

export interface BuildSettings {
  /** The build names an update address and key. */
  updates: boolean;
  /** The build names an address that usage reports go to. */
  analytics: boolean;
  /** A testing build pointed at a test's collector: automation counts as use. */
  analyticsUnderTest: boolean;
}

const NONE: BuildSettings = { updates: false, analytics: false, analyticsUnderTest: false };
let held: Promise<BuildSettings> | null = null;

/** Asked once per page; outside the desktop program nothing is configured. */
export function buildSettings(): Promise<BuildSettings> {
  if (!inDesktop()) return Promise.resolve(NONE);
  held ??= invoke<Partial<BuildSettings>>("build_settings").then(
    (s) => ({ updates: s?.updates === true, analytics: s?.analytics === true, analyticsUnderTest: s?.analyticsUnderTest === true }),
    () => NONE,
  );
  return held;
}

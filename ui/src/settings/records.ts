// Checks for a record read back from outside (local storage, a settings
// file, a recovery copy): each field is taken only when it has the shape its
// default has, so a record from another version, or edited by hand, falls
// back field by field instead of failing later on every use.

export function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

export type Check = (v: unknown) => boolean;
export const isNumber: Check = (v) => Number.isFinite(v);
export const isBoolean: Check = (v) => typeof v === "boolean";
export const isString: Check = (v) => typeof v === "string";
export const oneOf =
  (...values: string[]): Check =>
  (v) =>
    values.includes(v as string);
export const orNull =
  (c: Check): Check =>
  (v) =>
    v === null || c(v);
export const fields =
  (checks: Record<string, Check>): Check =>
  (v) =>
    isRecord(v) && Object.entries(checks).every(([k, c]) => c(v[k]));

/** The base with each checked field of a value that passes its check. */
export function checked<T extends object>(base: T, value: Record<string, unknown>, checks: Record<string, Check>): T {
  const out = { ...base } as Record<string, unknown>;
  for (const [k, check] of Object.entries(checks)) if (k in value && check(value[k])) out[k] = value[k];
  return out as T;
}

/** The value when it has the default's type (a finite number for a number), else the default. */
export function likeDefault<T>(v: unknown, d: T): T {
  if (typeof d === "number") return (isNumber(v) ? v : d) as T;
  return typeof v === typeof d && !Array.isArray(v) === !Array.isArray(d) ? (v as T) : d;
}

/** A finite number within [lo, hi], or the default. */
export function clampedNumber(v: unknown, lo: number, hi: number, d: number): number {
  return isNumber(v) ? Math.min(hi, Math.max(lo, v as number)) : d;
}

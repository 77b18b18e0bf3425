import { describe, expect, it } from "vitest";
import { parseStamp, sameStamp, type FileStamp } from "./fileStamp";

const read: FileStamp = { dev: "2049", ino: "18446744073709551615", size: "120", mtime_ns: "1767139200123456789" };

describe("file stamps", () => {
  it.each([
    ["the same version", read, true],
    ["a rewrite in place of the same size, later", { ...read, mtime_ns: "1767139200123456790" }, false],
    ["a copy that keeps the time (cp -p), of another size", { ...read, size: "121" }, false],
    ["a replacement by rename that keeps the time (rsync -t)", { ...read, ino: "18446744073709551614" }, false],
    ["the same path on another device", { ...read, dev: "2050" }, false],
    ["a file gone", null, false],
  ])("%s", (_how, now, current) => {
    expect(sameStamp(read, now as FileStamp | null)).toBe(current);
  });

  it("takes a file missing when read as current only while it is still missing", () => {
    expect(sameStamp(null, null)).toBe(true);
    expect(sameStamp(null, read)).toBe(false);
  });

  it("reads the engine's stamp, its 64-bit parts whole, and nothing else as one", () => {
    expect(parseStamp({ ...read })).toEqual(read);
    for (const bad of [null, "2049:1:120:5", { ...read, ino: 5 }, { ...read, size: "12a" }, { dev: "1", ino: "1", size: "1" }]) expect(parseStamp(bad)).toBeNull();
  });
});

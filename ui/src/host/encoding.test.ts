import { decodeText, detectEncoding, encodeText, toLineFeeds } from "./encoding";

const u16 = (s: string, bom = false) => {
  const out: number[] = bom ? [0xff, 0xfe] : [];
  for (const ch of s) for (let i = 0; i < ch.length; i++) out.push(ch.charCodeAt(i) & 0xff, ch.charCodeAt(i) >> 8);
  return Uint8Array.from(out);
};
const utf8 = (s: string, bom = false) => Uint8Array.from([...(bom ? [0xef, 0xbb, 0xbf] : []), ...new TextEncoder().encode(s)]);
const bytes = (...b: number[]) => Uint8Array.from(b);

describe("netlist text encodings", () => {
  it.each([
    ["UTF-16LE without a mark", u16("R1 a b 1k\n"), "utf-16le", "R1 a b 1k\n", false],
    ["UTF-16LE with a mark", u16("R1 a b 1Ω\r\n", true), "utf-16le", "R1 a b 1Ω\r\n", true],
    ["UTF-8 without a mark", utf8("R1 a b 1µ\n"), "utf-8", "R1 a b 1µ\n", false],
    ["UTF-8 with a mark", utf8("C1 a b 1µ\n", true), "utf-8", "C1 a b 1µ\n", true],
    ["plain ASCII", utf8("* title\n.op\n"), "windows-1252", "* title\n.op\n", false],
    ["Windows-1252 µ", bytes(0x31, 0xb5), "windows-1252", "1µ", false],
    ["Windows-1252 € and ™", bytes(0x80, 0x99), "windows-1252", "€™", false],
    ["Windows-1252 unassigned 81", bytes(0x61, 0x62, 0x81), "windows-1252", "ab\u0081", false],
    ["empty file", bytes(), "windows-1252", "", false],
    ["a mark followed by nothing", bytes(0xff, 0xfe), "utf-16le", "", true],
    ["a UTF-8 mark followed by nothing", bytes(0xef, 0xbb, 0xbf), "utf-8", "", true],
  ])("reads %s", (_name, input, encoding, text, bom) => {
    expect(detectEncoding(input)).toBe(encoding);
    const d = decodeText(input);
    expect(d).toMatchObject({ encoding, text, bom, replaced: false });
  });

  it.each([
    ["UTF-16LE CRLF with a mark", u16("* t\r\nR1 a b 1Ω\r\n.end\r\n", true)],
    ["UTF-16LE LF without a mark", u16("* t\nR1 a b 1k\n")],
    ["UTF-16LE with an unpaired surrogate", u16("a\ud800b")],
    ["UTF-8", utf8("* t\r\nR1 a b 4.7µ\r\n")],
    ["Windows-1252 with µ and Ω-free text", bytes(0x2a, 0x0d, 0x0a, 0x31, 0xb5, 0x0d, 0x0a)],
    ["Windows-1252 with € and quotes", bytes(0x80, 0x93, 0x94, 0x0a)],
    ["NUL bytes in UTF-16", bytes(0x61, 0x00, 0x00, 0x00, 0x62, 0x00)],
  ])("writes %s back byte for byte after the line-feed round trip", (_name, input) => {
    const d = decodeText(input);
    const lf = toLineFeeds(d.text);
    const back = encodeText(d.eol === "\r\n" ? lf.replace(/\n/g, "\r\n") : lf, d.encoding, d.encoding === "utf-16le" && d.bom);
    expect(Array.from(back)).toEqual(Array.from(input));
  });

  it("writes a UTF-8 file with a mark back without it", () => {
    const d = decodeText(utf8("ä\n", true));
    expect(Array.from(encodeText(d.text, d.encoding))).toEqual(Array.from(utf8("ä\n")));
  });

  it.each([
    ["Ω", "a Ω"],
    ["a leading Ω", "Ω1"],
    ["the control character U+0081", "ab\u0081"],
  ])("falls back from Windows-1252 to UTF-16LE with a mark for %s, which reads back the same", (_n, text) => {
    const out = encodeText(text, "windows-1252");
    expect(Array.from(out.subarray(0, 2))).toEqual([0xff, 0xfe]);
    expect(decodeText(out)).toMatchObject({ encoding: "utf-16le", text, bom: true });
    expect(Array.from(encodeText(text))).toEqual(Array.from(out));
  });

  it("reads an odd byte count of UTF-16 with a replacement and says so", () => {
    const d = decodeText(bytes(0x61, 0x00, 0x62));
    expect(d).toMatchObject({ encoding: "utf-16le", text: "a\ufffd", replaced: true });
  });

  it("takes CRLF as the line end when one pair occurs among line feeds", () => {
    const d = decodeText(utf8("a\nb\r\nc\n"));
    expect(d.eol).toBe("\r\n");
    expect(toLineFeeds(d.text)).toBe("a\nb\nc\n");
    expect(toLineFeeds("a\rb")).toBe("a\nb");
  });

  it("reads 5 MB of UTF-16LE and writes it back alike", () => {
    const line = "R1 node_a node_b 1k ; a comment\r\n";
    const big = encodeText(line.repeat(Math.ceil(2_500_000 / line.length)), "utf-16le", true);
    const d = decodeText(big);
    const back = encodeText(d.text, "utf-16le", true);
    expect(back.length).toBe(big.length);
  });
});

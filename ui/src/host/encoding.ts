// Netlist files come as UTF-16LE, UTF-8 or Windows-1252. We read any bytes,
// work on the text, and write it back in the encoding it came in.

export type Encoding = "utf-16le" | "utf-8" | "windows-1252";

export interface DecodedText {
  /** The characters, line ends as in the file. */
  text: string;
  encoding: Encoding;
  eol: "\n" | "\r\n";
  /** The file began with a byte-order mark. */
  bom: boolean;
  /** Some bytes fit no encoding and were read as U+FFFD. */
  replaced: boolean;
}

// Windows-1252 bytes 0x80–0x9F; the five unassigned ones stay control characters.
const CP1252_HIGH = [
  0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030, 0x160, 0x2039, 0x152, 0x8d, 0x17d, 0x8f,
  0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x2dc, 0x2122, 0x161, 0x203a, 0x153, 0x9d, 0x17e, 0x178,
];
const CP1252_BYTE = new Map<number, number>();
CP1252_HIGH.forEach((code, i) => {
  // The control characters have no Windows-1252 byte of their own when written.
  if (code >= 0x100) CP1252_BYTE.set(code, 0x80 + i);
});

const CHUNK = 8192;

function fromCodes(codes: Uint16Array): string {
  let out = "";
  for (let i = 0; i < codes.length; i += CHUNK) {
    out += String.fromCharCode.apply(null, codes.subarray(i, i + CHUNK) as unknown as number[]);
  }
  return out;
}

function validUtf8(bytes: Uint8Array): boolean {
  try {
    new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    return true;
  } catch {
    return false;
  }
}

export function detectEncoding(bytes: Uint8Array): Encoding {
  if (bytes.length >= 2 && ((bytes[0] === 0xff && bytes[1] === 0xfe) || bytes[1] === 0)) return "utf-16le";
  let ascii = true;
  for (let i = 0; i < bytes.length; i++) {
    if (bytes[i] >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return "windows-1252";
  return validUtf8(bytes) ? "utf-8" : "windows-1252";
}

function decodeUtf16le(body: Uint8Array): { text: string; replaced: boolean } {
  const units = body.length >> 1;
  let text: string;
  try {
    text = new TextDecoder("utf-16le", { fatal: true }).decode(body.subarray(0, units * 2));
  } catch {
    // Unpaired surrogates are kept as they are so that they are written back unchanged.
    const codes = new Uint16Array(units);
    for (let i = 0, j = 0; i < units; i++, j += 2) codes[i] = body[j] | (body[j + 1] << 8);
    text = fromCodes(codes);
  }
  const odd = body.length % 2 === 1;
  if (odd) text += "\ufffd";
  return { text, replaced: odd };
}

function decodeCp1252(body: Uint8Array): string {
  const codes = new Uint16Array(body.length);
  for (let i = 0; i < body.length; i++) {
    const b = body[i];
    codes[i] = b >= 0x80 && b < 0xa0 ? CP1252_HIGH[b - 0x80] : b;
  }
  return fromCodes(codes);
}

export function decodeText(bytes: Uint8Array): DecodedText {
  const encoding = detectEncoding(bytes);
  let text: string;
  let bom = false;
  let replaced = false;
  if (encoding === "utf-16le") {
    bom = bytes[0] === 0xff && bytes[1] === 0xfe;
    ({ text, replaced } = decodeUtf16le(bom ? bytes.subarray(2) : bytes));
  } else if (encoding === "utf-8") {
    bom = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf;
    text = new TextDecoder("utf-8").decode(bom ? bytes.subarray(3) : bytes);
  } else {
    text = decodeCp1252(bytes);
  }
  return { text, encoding, eol: text.includes("\r\n") ? "\r\n" : "\n", bom, replaced };
}

function encodeUtf16le(text: string, bom: boolean): Uint8Array {
  const start = bom ? 2 : 0;
  const out = new Uint8Array(start + text.length * 2);
  if (bom) {
    out[0] = 0xff;
    out[1] = 0xfe;
  }
  for (let i = 0, j = start; i < text.length; i++, j += 2) {
    const c = text.charCodeAt(i);
    out[j] = c & 0xff;
    out[j + 1] = c >> 8;
  }
  return out;
}

/** Windows-1252 bytes of the text, or null when a character has none. */
function encodeCp1252(text: string): Uint8Array | null {
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80 || (c >= 0xa0 && c <= 0xff)) out[i] = c;
    else {
      const b = CP1252_BYTE.get(c);
      if (b === undefined) return null;
      out[i] = b;
    }
  }
  return out;
}

/**
 * Bytes of the text. `bom` asks for a byte-order mark on UTF-16LE (a UTF-8
 * file is written without one). A Windows-1252 text that holds a character
 * without a byte is written as UTF-16LE with its mark: without the mark a
 * first character above U+00FF would read back as something else.
 */
export function encodeText(text: string, encoding: Encoding = "windows-1252", bom = false): Uint8Array {
  if (encoding === "utf-16le") return encodeUtf16le(text, bom);
  if (encoding === "utf-8") return new TextEncoder().encode(text);
  return encodeCp1252(text) ?? encodeUtf16le(text, true);
}

/** The text with line feeds only. */
export function toLineFeeds(text: string): string {
  return text.replace(/\r\n?/g, "\n");
}

/** Refuses bytes that are no text: empty files and files with NUL characters. */
export function checkText(bytes: Uint8Array): void {
  if (bytes.length === 0) throw new Error("the file is empty");
  const probe = bytes.subarray(0, 65536);
  // LTspice writes UTF-16LE sheets: there every other byte is zero, and a NUL is a zero code unit.
  if (detectEncoding(probe) === "utf-16le") {
    for (let i = probe[0] === 0xff && probe[1] === 0xfe ? 2 : 0; i + 1 < probe.length; i += 2) {
      if (probe[i] === 0 && probe[i + 1] === 0) throw new Error("it is not a text file");
    }
  } else if (probe.includes(0)) throw new Error("it is not a text file");
}

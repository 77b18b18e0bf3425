// Reading the small JSON files the user hands us (colours, keys): a file far
// larger than any we write is refused before it is decoded.
import * as host from "../host/host";

export const MAX_USER_FILE = 1024 * 1024;

export async function readUserFile(path: string, refusal: string): Promise<string> {
  const bytes = await host.readFile(path);
  if (bytes.length > MAX_USER_FILE) throw new Error(refusal);
  return new TextDecoder().decode(bytes);
}

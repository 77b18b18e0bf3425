// Which kind of document opens which file. Each editor registers its kind
// when it loads, so the document model names no editor.
import { extName } from "../host/paths";
import type { EditorDocument } from "./document";

/** The document class of each kind; each editor adds its own to this map. */
export interface DocumentTypes {}

export interface DocumentKind {
  kind: string;
  /** Lower-case extensions with their dot; a kind with "*" takes every file no other kind takes. */
  extensions: readonly string[];
  open(path: string): Promise<EditorDocument>;
  /** A new document without a path: empty, or holding the given text. */
  create?(text?: string): Promise<EditorDocument> | EditorDocument;
}

const byExtension = new Map<string, DocumentKind>();
const byKind = new Map<string, DocumentKind>();

export function registerDocumentKind(kind: DocumentKind): void {
  if (kind.create) byKind.set(kind.kind, kind);
  for (const ext of kind.extensions) byExtension.set(ext, kind);
}

export function kindForPath(path: string): DocumentKind {
  const kind = byExtension.get(extName(path)) ?? byExtension.get("*");
  if (!kind) throw new Error("no editor opens this kind of file");
  return kind;
}

/** A new document of a kind: empty, or holding the given text. */
export async function createDocument<K extends keyof DocumentTypes & string>(kind: K, text?: string): Promise<DocumentTypes[K]> {
  const k = byKind.get(kind);
  if (!k?.create) throw new Error(`no editor makes ${kind} documents`);
  return (await k.create(text)) as DocumentTypes[K];
}

/** The same for kinds whose documents are made at once. */
export function createDocumentNow<K extends keyof DocumentTypes & string>(kind: K, text?: string): DocumentTypes[K] {
  const doc = byKind.get(kind)?.create?.(text);
  if (!doc || doc instanceof Promise) throw new Error(`no editor makes ${kind} documents at once`);
  return doc as DocumentTypes[K];
}

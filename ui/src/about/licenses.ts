// The package licence list: its reading, its filter, and the links shown.
export interface PackageLicence {
  ecosystem: string;
  name: string;
  version: string;
  license: string;
  url: string;
  authors?: string;
  files: { file: string; text: number }[];
}
export interface LicenceList {
  packages: PackageLicence[];
  texts: string[];
}

export function readLicenceList(value: unknown): LicenceList {
  const v = value as Partial<LicenceList> | null;
  if (!v || !Array.isArray(v.packages) || !Array.isArray(v.texts)) throw new Error("not a licence list");
  return { packages: v.packages, texts: v.texts };
}

export function filterPackages(list: PackageLicence[], query: string): PackageLicence[] {
  const words = query.toLowerCase().split(/\s+/).filter((w) => w);
  return list.filter((p) => {
    const hay = `${p.name} ${p.license}`.toLowerCase();
    return words.every((w) => hay.includes(w));
  });
}

/** The licence identifiers of an expression, without its operators. */
export function licenceIds(expression: string): string[] {
  return (expression.match(/[A-Za-z0-9.+-]+/g) ?? []).filter((w) => !/^(AND|OR|WITH)$/.test(w));
}

/** A link's text: no scheme, no trailing slash or .git. */
export function linkText(url: string): string {
  return url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "").replace(/\.git$/, "").replace(/\/+$/, "");
}

let loading: Promise<LicenceList> | null = null;
export function loadLicenceList(): Promise<LicenceList> {
  loading ??= fetch(new URL("licenses.json", location.href).href)
    .then((r) => {
      if (!r.ok) throw new Error(`status ${r.status}`);
      return r.json();
    })
    .then(readLicenceList)
    .catch((e) => {
      loading = null;
      throw e;
    });
  return loading;
}

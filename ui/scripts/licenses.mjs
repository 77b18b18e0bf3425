// Writes the list of open-source packages the desktop program is made of,
// with their licence texts: the npm packages the page bundles (from the lock
// file) and the Debian packages of the shared libraries it links.
// Usage: node scripts/licenses.mjs OUT.json BINARY [pkg-config module ...]
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync, renameSync } from "node:fs";
import { join } from "node:path";

const [out, binary, ...modules] = process.argv.slice(2);
const MAX_TEXT = 512 * 1024;
const texts = [];
const textIndex = new Map();
const packages = [];

function addText(text) {
  if (!textIndex.has(text)) {
    textIndex.set(text, texts.length);
    texts.push(text);
  }
  return textIndex.get(text);
}
function readSmall(path) {
  try {
    if (statSync(path).size > MAX_TEXT) return null;
    return readFileSync(path, "utf8");
  } catch {
    return null;
  }
}
function run(cmd, args) {
  try {
    return execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  } catch {
    return "";
  }
}

// npm: every package the lock file installs for running, not for building;
// packages of type declarations only are not part of the page.
const lock = JSON.parse(readFileSync("package-lock.json", "utf8"));
for (const [where, entry] of Object.entries(lock.packages ?? {})) {
  if (!where || entry.dev || entry.devOptional) continue;
  const dir = where;
  const meta = JSON.parse(readSmall(join(dir, "package.json")) ?? "{}");
  const name = meta.name ?? where.replace(/^.*node_modules\//, "");
  const code = meta.main || meta.module || meta.exports || meta.browser;
  if (!code && (meta.types || meta.typings || name.startsWith("@types/"))) continue;
  const files = existsSync(dir)
    ? readdirSync(dir)
        .filter((f) => /^(licen[cs]e|copying|notice)(\.|$|-)/i.test(f))
        .sort()
        .flatMap((f) => {
          const text = readSmall(join(dir, f));
          return text === null ? [] : [{ file: f, text: addText(text) }];
        })
    : [];
  const repo = typeof meta.repository === "string" ? meta.repository : meta.repository?.url;
  const url = (meta.homepage || repo || `https://www.npmjs.com/package/${name}`).replace(/^git\+/, "");
  const author = typeof meta.author === "string" ? meta.author : meta.author?.name;
  packages.push({ ecosystem: "npm", name, version: entry.version ?? meta.version ?? "", license: entry.license ?? meta.license ?? "", url, ...(author ? { authors: author } : {}), files });
}

// Debian: the packages holding the shared libraries the program links.
const sonames = new Set();
for (const line of run("readelf", ["-d", binary]).split("\n")) {
  const m = /\(NEEDED\).*\[(.+)\]/.exec(line);
  if (m) sonames.add(m[1]);
}
const libNames = run("pkg-config", ["--libs-only-l", ...modules])
  .split(/\s+/)
  .filter((w) => w.startsWith("-l"))
  .map((w) => `lib${w.slice(2)}.so.`);
const owners = new Set();
for (const pattern of [...sonames, ...libNames]) {
  for (const line of run("dpkg", ["-S", pattern]).split("\n")) {
    const m = /^([^:\s]+)(?::[^:\s]+)?: (.+)$/.exec(line);
    if (!m || m[1].endsWith("-dev") || !m[2].includes("/lib") || /\/lib(32|x32)\//.test(m[2])) continue;
    if (pattern.endsWith(".so.") ? m[2].includes("/" + pattern) : m[2].endsWith("/" + pattern)) owners.add(m[1]);
  }
}
for (const pkg of [...owners].sort()) {
  const [version, homepage] = run("dpkg-query", ["-W", "-f", "${Version}\t${Homepage}", pkg]).split("\t");
  const copyright = readSmall(`/usr/share/doc/${pkg}/copyright`);
  const licences = copyright ? [...new Set([...copyright.matchAll(/^License:\s*(\S[^\n]*)$/gm)].map((m) => m[1].trim()))] : [];
  packages.push({
    ecosystem: "debian",
    name: pkg,
    version: version ?? "",
    license: licences.length ? licences.slice(0, 8).join(" AND ") : "see the copyright file",
    url: homepage || `https://packages.debian.org/${pkg}`,
    files: copyright ? [{ file: "copyright", text: addText(copyright) }] : [],
  });
}

packages.sort((a, b) => a.name.localeCompare(b.name));
writeFileSync(out + ".tmp", JSON.stringify({ packages, texts }));
renameSync(out + ".tmp", out);

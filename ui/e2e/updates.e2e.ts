// Updates end to end: a copy of the program checks a loopback update server
// signed with a key made for this run, refuses a bad signature, a truncated
// download and an older version with nothing replaced, then installs a new
// version and restarts as it.
import { generateKeyPairSync, randomBytes, sign, type KeyObject } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { pageReady, runFromPalette, shot, waitFor } from "./helpers";
import { launch, velmoraBinary, removeDir, type Launched } from "./launcher";

const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-update-"));
const program = join(dir, "Velmora");
const marker = join(dir, "restarted");
copyFileSync(velmoraBinary(), program);
const original = readFileSync(program);
// The "new version": a program that says it ran, with the arguments it was restarted with.
// Padded to the size of a real download, so that a cut falls in its body.
const next = Buffer.from(`#!/bin/sh\necho "0.2.0 $*" > "${marker}"\nexit 0\n#${"x".repeat(400_000)}\n`);

const keyId = randomBytes(8);
const { publicKey, privateKey } = generateKeyPairSync("ed25519");
const raw = (k: KeyObject) => Buffer.from(k.export({ format: "jwk" }).x as string, "base64url");
const b64 = (s: string | Buffer) => Buffer.from(s).toString("base64");
const pubkey = b64(`untrusted comment: minisign public key\n${b64(Buffer.concat([Buffer.from("Ed"), keyId, raw(publicKey)]))}\n`);
function minisign(data: Buffer): string {
  const sig = sign(null, data, privateKey);
  const trusted = "timestamp:1767000000\tfile:Velmora\tversion:0.2.0";
  const global = sign(null, Buffer.concat([sig, Buffer.from(trusted)]), privateKey);
  return b64(`untrusted comment: test\n${b64(Buffer.concat([Buffer.from("Ed"), keyId, sig]))}\ntrusted comment: ${trusted}\n${b64(global)}\n`);
}

let offer = { version: "0.2.0", signature: minisign(next), cut: next.length };
const server: Server = createServer((req, res) => {
  const base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  if (req.url === "/latest.json") {
    const entry = { url: `${base}/Velmora`, signature: offer.signature };
    res.end(JSON.stringify({ version: offer.version, notes: "Test release.", platforms: { [`linux-${process.arch === "x64" ? "x86_64" : process.arch}`]: entry } }));
  } else if (req.url === "/Velmora") {
    // A truncated download announces the whole length and sends less.
    res.writeHead(200, { "content-length": next.length });
    if (offer.cut < next.length) res.write(next.subarray(0, offer.cut), () => setTimeout(() => res.destroy(), 200));
    else res.end(next);
  } else res.writeHead(404).end();
});
await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
const endpoint = `http://127.0.0.1:${(server.address() as AddressInfo).port}/latest.json`;

let app: Launched | undefined;
afterAll(async () => {
  await app?.stop().catch(() => undefined);
  server.close();
  removeDir(dir);
});

const about = (s: Launched["session"]) =>
  s.execute<{ status: string; buttons: string[]; toasts: string }>(
    `const sec = [...document.querySelectorAll('.vm-about section, .vm-about .vm-set-section')].find((x) => x.textContent.includes('Check for updates when Velmora starts'));
     return { status: sec?.querySelector('[role=status]')?.textContent ?? '', buttons: [...(sec?.querySelectorAll('button') ?? [])].map((b) => b.textContent.trim()),
              toasts: [...document.querySelectorAll('.vm-toast')].map((t) => t.textContent).join(' | ') };`,
  );
const press = (s: Launched["session"], label: string) =>
  s.execute<boolean>(`const b = [...document.querySelectorAll('.vm-about button')].find((x) => x.textContent.trim() === arguments[0]); if (b) b.click(); return !!b;`, label);

it("refuses a bad signature, a truncated download and an older version, then installs and restarts", async () => {
  // No quiet check at start: it lands 5 s in, anywhere in a slow test, and
  // takes the Check Now button away with its offer.
  const home = join(dir, "home");
  const config = join(home, ".config", "org.ostrel.velmora");
  mkdirSync(config, { recursive: true });
  writeFileSync(join(config, "settings.json"), JSON.stringify({ format: "velmora-settings", version: 1, settings: { ext: { updates: { autoCheck: false } } } }));
  app = await launch({ home, binary: program, env: { VELMORA_TEST_UPDATE_ENDPOINT: endpoint, VELMORA_TEST_UPDATE_PUBKEY: pubkey } });
  const s = app.session;
  await pageReady(s, 60_000);
  await runFromPalette(s, "About Velmora");
  await waitFor(async () => (await about(s)).buttons.includes("Check Now"), "the Updates section");
  await shot(s, "about-updates");

  const refusals: [string, () => void, string][] = [
    ["a bad signature", () => (offer = { ...offer, signature: minisign(Buffer.from("other bytes")) }), "the update's signature does not match its package; nothing was installed"],
    ["a truncated download", () => (offer = { ...offer, signature: minisign(next), cut: 100_000 }), `the download ended after 100000 of ${next.length} bytes; nothing was installed`],
  ];
  for (const [what, arrange, error] of refusals) {
    arrange();
    await waitFor(() => press(s, "Check Now"), `Check Now (${what})`);
    // The offer made anew, not the one the last refusal left on the page.
    await waitFor(async () => (await about(s)).status === "Velmora 0.2.0 is available.", `the offer (${what})`);
    await waitFor(() => press(s, "Install and Restart"), `Install and Restart (${what})`);
    const status = await waitFor(async () => {
      const now = (await about(s)).status;
      return now.startsWith("Couldn't") ? now : null;
    }, `the refusal of ${what}`);
    expect(status).toBe(`Couldn't check: ${error}`);
    expect((await about(s)).toasts).toContain(`Couldn't install the update: ${error}`);
    expect(readFileSync(program).equals(original), `the program after ${what}`).toBe(true);
  }
  await shot(s, "about-update-refused");

  offer = { version: "0.1.0", signature: minisign(next), cut: next.length };
  await waitFor(() => press(s, "Check Now"), "Check Now (an older version)");
  await waitFor(async () => (await about(s)).status === "Velmora is up to date.", "an older version taken for no update");
  expect(readFileSync(program).equals(original)).toBe(true);

  offer = { version: "0.2.0", signature: minisign(next), cut: next.length };
  await waitFor(() => press(s, "Check Now"), "Check Now (the new version)");
  await waitFor(async () => (await about(s)).status === "Velmora 0.2.0 is available.", "the new version offered");
  await shot(s, "about-update-available");
  await waitFor(() => press(s, "Install and Restart"), "Install and Restart");
  const said = await waitFor(() => (existsSync(marker) ? readFileSync(marker, "utf8") : null), "the new version running", 30_000);
  expect(said).toMatch(/^0\.2\.0 .*--automation/);
  expect(readFileSync(program).equals(next)).toBe(true);
});

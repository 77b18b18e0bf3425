// A refusal in a part's dialog, in the real window with the X server's
// pointer and keys: OK with a bad instance name keeps the dialog open with
// the reason under the field, no toast lies over Cancel and OK, and the
// field keeps the keys (Ctrl+A selects its text, typing replaces it), so the
// corrected name is taken with the next click on OK.
import { cpSync } from "node:fs";
import { join } from "node:path";
import { expect, it } from "vitest";
import { inspect, oneWindow, sheetPoint, shot, waitFor, windowKeys } from "./helpers";

const win = oneWindow("refusal", (dir) => {
  cpSync(join(__dirname, "../../examples/rc_filter.asc"), join(dir, "rc_filter.asc"));
  return [join(dir, "rc_filter.asc")];
});

const DIALOG = `
  const d = document.querySelector('.vm-dialog');
  if (!d) return null;
  const box = (e) => (e ? e.getBoundingClientRect().toJSON() : null);
  const button = (t) => [...d.querySelectorAll('button')].find((b) => b.textContent.trim() === t);
  const field = d.querySelector('input[aria-label="Instance name"]');
  const toasts = [...document.querySelectorAll('.vm-toast')].map((t) => ({ text: t.textContent, box: box(t) }));
  return { field: box(field), value: field ? field.value : null, focused: document.activeElement === field, ok: box(button('OK')), cancel: box(button('Cancel')),
           warnings: [...d.querySelectorAll('.parts-warning')].map((w) => w.textContent), toasts,
           selected: field && document.activeElement === field ? field.value.slice(field.selectionStart, field.selectionEnd) : null };`;
type Box = { x: number; y: number; width: number; height: number };
type Dialog = { field: Box; value: string; focused: boolean; ok: Box; cancel: Box; warnings: string[]; toasts: { text: string; box: Box }[]; selected: string | null };
const centre = (b: Box) => [b.x + b.width / 2, b.y + b.height / 2] as const;
const overlaps = (a: Box, b: Box) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

it.skipIf(!win.usable)("after OK with a bad name the reason shows under the field, no toast covers OK, and the field keeps the keys", async () => {
  const { app, xp } = win;
  const s = app.session;
  // R1's body, between its pins at (80,16) and (160,16). On a busy machine
  // the sheet may still be fitting its view under the first double-click:
  // the place is asked again for each try.
  let d: Dialog | null = null;
  for (let attempt = 0; attempt < 4 && !d; attempt++) {
    const r1 = await waitFor(() => sheetPoint(s, "rc_filter.asc", 120, 16), "the sheet drawn");
    await xp.doubleClick(r1.x, r1.y);
    d = await waitFor(() => s.execute<Dialog | null>(DIALOG), "R1's dialog", 10_000).catch(() => null);
  }
  if (!d) throw new Error("R1's dialog did not open on a double-click");
  await xp.click(...centre(d.field));
  windowKeys(app.env, "ctrl+a", "R", "space", "1");
  d = (await waitFor(async () => {
    const x = await s.execute<Dialog | null>(DIALOG);
    return x?.value === "R 1" ? x : null;
  }, "the bad name typed"))!;
  await xp.click(...centre(d.ok));
  // What a toast would do, it does within a moment.
  await new Promise((r) => setTimeout(r, 800));
  d = (await s.execute<Dialog | null>(DIALOG))!;
  await shot(s, "refusal-bad-name");
  expect(d, "the dialog stays open").not.toBeNull();
  expect(d.warnings.some((w) => w.includes("can't be an instance name"))).toBe(true);
  const open = d;
  expect(open.toasts.filter((t) => overlaps(t.box, open.ok) || overlaps(t.box, open.cancel))).toEqual([]);
  expect(d.toasts).toEqual([]);
  expect(d.focused, "the name field has the keys").toBe(true);
  // Ctrl+A selects the field's text, not the window's; typing replaces it.
  windowKeys(app.env, "ctrl+a");
  const selected = (await s.execute<Dialog>(DIALOG))!;
  expect(selected.selected).toBe("R 1");
  windowKeys(app.env, "R", "7");
  d = (await waitFor(async () => {
    const x = await s.execute<Dialog | null>(DIALOG);
    return x?.value === "R7" ? x : null;
  }, "the corrected name typed", 10_000))!;
  await xp.click(...centre(d.ok));
  await waitFor(async () => !(await s.execute<Dialog | null>(DIALOG)), "the dialog closed by OK");
  const sch = (await inspect(s))!.docs.find((x) => x.title.startsWith("rc_filter.asc"))!;
  expect(sch.dirty).toBe(true);
  await shot(s, "refusal-renamed");
});

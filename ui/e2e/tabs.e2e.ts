// Switching documents in one tab group with the X server's pointer and the
// keyboard: after a click on a tab, Ctrl+Tab or closing the shown tab the
// canvas shows the document switched to, for sheets and for symbols, with the
// pointer kept off the canvas; and a strip of many tabs, too long for the
// group, takes a click anywhere on a tab.
import { cpSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, expect, it } from "vitest";
import { KEY, inspect, oneWindow, press, shot, shotOnFailure, tabTitles, waitFor } from "./helpers";

const examples = join(__dirname, "../../examples");

// Two symbols that look nothing alike: a box, and a circle crossed by a line.
const BOX = "Version 4\nSymbolType CELL\nRECTANGLE Normal -64 -48 64 48\nPIN -64 0 LEFT 8\nPINATTR PinName a\nPINATTR SpiceOrder 1\n";
const RING = "Version 4\nSymbolType CELL\nCIRCLE Normal -64 -64 64 64\nLINE Normal -64 0 64 0\nLINE Normal 0 -64 0 64\nPIN 0 -64 TOP 8\nPINATTR PinName a\nPINATTR SpiceOrder 1\n";
const SHEETS = ["rc_filter.asc", "divider_op.asc"];
const SYMBOLS = ["box.asy", "ring.asy"];
const MORE = ["lc_resonance.asc", "halfwave_rectifier.asc", "fullbridge_rectifier.asc", "ce_amplifier.asc"];

const win = oneWindow("tabs", (dir) => {
  cpSync(join(examples, "rc_filter.asc"), join(dir, "rc_filter.asc"));
  cpSync(join(examples, "gallery/divider_op.asc"), join(dir, "divider_op.asc"));
  writeFileSync(join(dir, "box.asy"), BOX);
  writeFileSync(join(dir, "ring.asy"), RING);
  for (const f of MORE) cpSync(join(examples, "gallery", f), join(dir, f));
  return [...SHEETS, ...SYMBOLS, ...MORE].map((f) => join(dir, f));
});

afterEach(shotOnFailure("tabs", () => win.app));

const activeTitle = async () => {
  const st = (await inspect(win.app.session))!;
  return st.docs.find((d) => d.id === st.active)?.title;
};
const tabAt = (title: string, part: "centre" | "title" | "bottom" = "centre") =>
  win.app.session.execute<{ x: number; y: number } | null>(
    `const t = [...document.querySelectorAll('.vm-tab')].find((e) => e.querySelector('.vm-tab-title')?.textContent === arguments[0]);
     if (!t) return null;
     const b = (arguments[1] === 'title' ? t.querySelector('.vm-tab-title') : t).getBoundingClientRect();
     return { x: b.left + b.width / 2, y: arguments[1] === 'bottom' ? b.bottom - 3 : b.top + b.height / 2 };`,
    title,
    part,
  );

/** Takes the shown canvas's pixels under a name, to compare later pictures with. */
const keep = (name: string) =>
  win.app.session.execute<number>(
    `const c = [...document.querySelectorAll('.sch-canvas')].find((e) => e.getBoundingClientRect().width > 0);
     window.__pictures = window.__pictures || {};
     window.__pictures[arguments[0]] = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
     return c.width * c.height;`,
    name,
  );
/** How many pixels of the shown canvas differ from a kept picture. */
const differs = (name: string) =>
  win.app.session.execute<number>(
    `const c = [...document.querySelectorAll('.sch-canvas')].find((e) => e.getBoundingClientRect().width > 0);
     const now = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
     const was = window.__pictures[arguments[0]];
     if (!was || was.length !== now.length) return Number.MAX_SAFE_INTEGER;
     let n = 0;
     for (let i = 0; i < now.length; i += 4) if (now[i] !== was[i] || now[i + 1] !== was[i + 1] || now[i + 2] !== was[i + 2]) n++;
     return n;`,
    name,
  );
/** Pixels that differ between two kept pictures. */
const between = (a: string, b: string) =>
  win.app.session.execute<number>(
    `const x = window.__pictures[arguments[0]], y = window.__pictures[arguments[1]];
     let n = 0;
     for (let i = 0; i < x.length; i += 4) if (x[i] !== y[i] || x[i + 1] !== y[i + 1] || x[i + 2] !== y[i + 2]) n++;
     return n;`,
    a,
    b,
  );

/** The wheel over the strip until a tab is whole in sight, as a person scrolls a long strip. */
async function scrollToTab(title: string): Promise<void> {
  for (let turn = 0; turn < 40; turn++) {
    const r = await win.app.session.execute<{ left: number; right: number; from: number; to: number; y: number }>(
      `const s = document.querySelector('.vm-tabs').getBoundingClientRect();
       const t = [...document.querySelectorAll('.vm-tab')].find((e) => e.querySelector('.vm-tab-title')?.textContent === arguments[0]).getBoundingClientRect();
       return { left: t.left, right: t.right, from: s.left, to: s.right, y: s.top + 8 };`,
      title,
    );
    if (r.left >= r.from - 0.5 && r.right <= r.to + 0.5) return;
    await win.xp.wheel((r.from + r.to) / 2, r.y, r.left < r.from ? -1 : 1);
  }
  throw new Error(`the wheel did not bring ${title} into sight`);
}

async function clickTab(title: string): Promise<void> {
  await scrollToTab(title);
  const at = (await tabAt(title))!;
  await win.xp.click(at.x, at.y);
  await waitFor(async () => (await activeTitle()) === title, `${title} shown`);
}

/** Shows a document and, once its picture has stopped changing (the view fits it as its symbols arrive), keeps it. */
async function keepSettled(title: string): Promise<void> {
  await clickTab(title);
  let last = -1;
  await waitFor(async () => {
    await keep("probe");
    await new Promise((r) => setTimeout(r, 300));
    const now = await differs("probe");
    const still = now === 0 && last === 0;
    last = now;
    return still;
  }, `a settled picture of ${title}`);
  await keep(title);
}

/** The shown canvas holds the picture kept for a title: no more than a hundredth of what tells the two apart. */
async function shows(title: string, other: string, how: string): Promise<void> {
  const apart = await between(title, other);
  expect(apart).toBeGreaterThan(200);
  await waitFor(async () => (await differs(title)) <= apart / 100, `the picture of ${title} after ${how}`, 20_000);
  expect(await differs(other)).toBeGreaterThan(apart / 2);
}

it.skipIf(!win.usable)("a click on a tab, Ctrl+Tab and closing the shown tab show the document switched to, for sheets and for symbols", async () => {
  for (const [a, b] of [SHEETS, SYMBOLS]) {
    // Each shown once, its picture kept; the pointer stays on the strip from here on.
    await keepSettled(a);
    await keepSettled(b);
    await clickTab(a);
    await shows(a, b, "a click on its tab");
    await shot(win.app.session, `tabs-${a.replace(/\W/g, "-")}-click`);
    await press(win.app.session, "\uE004", KEY.control);
    await waitFor(async () => (await activeTitle()) === b, `${b} shown by Ctrl+Tab`);
    await shows(b, a, "Ctrl+Tab");
    await shot(win.app.session, `tabs-${b.replace(/\W/g, "-")}-ctrl-tab`);
  }
  // The first sheet shown and closed: its neighbour, the other sheet, is shown.
  await clickTab(SHEETS[0]);
  await shows(SHEETS[0], SHEETS[1], "a click on its tab");
  const close = await win.app.session.execute<{ x: number; y: number }>(
    "const t = [...document.querySelectorAll('.vm-tab')].find((e) => e.querySelector('.vm-tab-title')?.textContent === arguments[0]); const b = t.querySelector('.vm-tab-close').getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };",
    SHEETS[0],
  );
  await win.xp.click(close.x, close.y);
  await waitFor(async () => !(await tabTitles(win.app.session)).includes(SHEETS[0]), `${SHEETS[0]} closed`);
  expect(await activeTitle()).toBe(SHEETS[1]);
  await shows(SHEETS[1], SHEETS[0], "closing the shown sheet");
  await shot(win.app.session, "tabs-after-close");
  // The same for symbols: the box closed, the ring shown.
  await clickTab(SYMBOLS[0]);
  const closeBox = (await tabAt(SYMBOLS[0]))!;
  await win.xp.click(closeBox.x, closeBox.y, "middle");
  await waitFor(async () => !(await tabTitles(win.app.session)).includes(SYMBOLS[0]), `${SYMBOLS[0]} closed`);
  const shown = (await activeTitle())!;
  expect(shown).toBe(SYMBOLS[1]);
  await shows(SYMBOLS[1], SYMBOLS[0], "closing the shown symbol");
}, 240_000);

it.skipIf(!win.usable)("a strip of more tabs than the group is wide takes a click anywhere on a tab, its titles drawn whole", async () => {
  // Six documents left in the group, the window narrowed so that their tabs overflow it.
  await win.app.session.windowRect({ width: 1150, height: 800 });
  const strip = () =>
    win.app.session.execute<{ over: boolean; inner: number; tabs: { title: string; top: number; bottom: number; left: number; right: number; titleBottom: number }[]; left: number; right: number }>(
      `const s = document.querySelector('.vm-tabs'); const r = s.getBoundingClientRect();
       return { over: s.scrollWidth > s.clientWidth, inner: r.top + s.clientTop + s.clientHeight, left: r.left, right: r.left + s.clientWidth,
                tabs: [...s.querySelectorAll('.vm-tab')].map((t) => { const b = t.getBoundingClientRect(); return { title: t.querySelector('.vm-tab-title').textContent, top: b.top, bottom: b.bottom, left: b.left, right: b.right, titleBottom: t.querySelector('.vm-tab-title').getBoundingClientRect().bottom }; }) };`,
    );
  const before = (await waitFor(async () => {
    const st = await strip();
    return st.over && st.tabs.length === 6 ? st : null;
  }, "six tabs overflowing the strip"))!;
  // Every tab and its title lie above the strip's scroll bar, none under it.
  for (const t of before.tabs) {
    expect(t.bottom).toBeLessThanOrEqual(before.inner + 0.5);
    expect(t.titleBottom).toBeLessThanOrEqual(before.inner + 0.5);
  }
  await shot(win.app.session, "tabs-overflowing-strip");
  // The title's centre, then a point near the tab's bottom edge, of every tab in sight switch to it.
  const inSight = before.tabs.filter((t) => t.left >= before.left && t.right <= before.right);
  expect(inSight.length).toBeGreaterThanOrEqual(3);
  for (const [i, t] of inSight.entries()) {
    const at = (await tabAt(t.title, i % 2 ? "bottom" : "title"))!;
    await win.xp.click(at.x, at.y);
    await waitFor(async () => (await activeTitle()) === t.title, `${t.title} shown by a click on its ${i % 2 ? "lower edge" : "title"}`);
  }
  // A tab out of sight comes into it when made active with Ctrl+Tab, and takes a click there.
  const hidden = before.tabs.find((t) => t.right > before.right)!;
  expect(hidden).toBeDefined();
  await clickTab(inSight.at(-1)!.title);
  for (let i = 0; i < 6 && (await activeTitle()) !== hidden.title; i++) {
    const was = await activeTitle();
    await press(win.app.session, "\uE004", KEY.control);
    await waitFor(async () => (await activeTitle()) !== was, "the next tab shown by Ctrl+Tab");
  }
  expect(await activeTitle()).toBe(hidden.title);
  const st = await strip();
  const now = st.tabs.find((t) => t.title === hidden.title)!;
  expect(now.right).toBeLessThanOrEqual(st.right + 0.5);
  expect(now.left).toBeGreaterThanOrEqual(st.left - 0.5);
  // The scrolled strip still switches where it is clicked.
  const prev = st.tabs.find((t) => t.title !== hidden.title && t.left >= st.left && t.right <= st.right)!.title;
  const at = (await tabAt(prev, "title"))!;
  await win.xp.click(at.x, at.y);
  await waitFor(async () => (await activeTitle()) === prev, `${prev} shown by a click in the scrolled strip`);
  await shot(win.app.session, "tabs-strip-scrolled");
}, 240_000);

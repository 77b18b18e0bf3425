// The plot under real pointer input (the X server's pointer, not the
// driver's): the pane and trace menus on a right click, the Export submenu
// writing a PNG, drawing a line and dragging it, Alt-dragging a copy, the
// paint while an annotation is dragged over a million points, and the
// cursor readout in each plot style.
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { KEY, pageReady, press, runFromPalette, shot, shotsDir, waitFor } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import { hasXdotool, realPointer, type Pointer } from "./pointer";
import { activeWave, addTraces, median, openFile, twoFrames, until, writeRaw } from "./waveHelpers";

interface Note {
  id: string;
  kind: string;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}
interface Plot {
  l: number;
  t: number;
  r: number;
  b: number;
}

let app: Launched;
let pointer: Pointer;
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-wavepointer-"));
const answers = join(dir, "answers.json");
const queued: unknown[] = [];
const figures: Record<string, unknown> = {};

describe.skipIf(!hasXdotool())("the plot under a real pointer", () => {
  beforeAll(async () => {
    writeRaw(join(dir, "small.raw"), 2000, ["V(a)", "V(b)"], (v, t) => Math.sin(2 * Math.PI * (v ? 3000 : 1000) * t));
    writeRaw(join(dir, "million.raw"), 1_000_000, ["V(a)"], (_v, t) => Math.sin(2 * Math.PI * 1000 * t));
    writeFileSync(answers, "[]");
    app = await launch({ env: { VELMORA_DIALOG_ANSWERS: answers } });
    await pageReady(app.session, 60_000);
    await app.session.windowRect({ width: 1280, height: 860 });
    pointer = await realPointer(app.session);
  }, 120_000);

  afterAll(async () => {
    await app?.stop();
    writeFileSync(join(shotsDir(), "wavepointer-figures.json"), JSON.stringify(figures, null, 2));
    console.log(JSON.stringify(figures));
    removeDir(dir);
  });

  /** The first plot's area in page coordinates. */
  async function plotArea(): Promise<Plot> {
    return until(
      () =>
        app.session.execute<Plot | null>(
          `const c = document.querySelector('.wv-canvas'); if (!c || !c.dataset.plot) return null;
           const r = c.getBoundingClientRect(); const [l, t, rr, b] = c.dataset.plot.split(',').map(Number);
           return { l: r.left + l, t: r.top + t, r: r.left + rr, b: r.top + b };`,
        ),
      "the drawn plot",
    );
  }

  /** The labels of the open menus, the last opened last. */
  function menus(): Promise<{ label: string; items: string[] }[]> {
    return app.session.execute(
      "return [...document.querySelectorAll('.vm-cm')].map((m) => ({ label: m.getAttribute('aria-label'), items: [...m.querySelectorAll('.vm-cm-item')].map((i) => i.children[1].textContent) }));",
    );
  }

  /** The centre of a menu item of the last open menu, by its label. */
  async function itemAt(label: string): Promise<[number, number]> {
    return until(
      () =>
        app.session.execute<[number, number] | null>(
          `const ms = [...document.querySelectorAll('.vm-cm')]; const m = ms[ms.length - 1];
           const it = m && [...m.querySelectorAll('.vm-cm-item')].find((i) => i.children[1].textContent === arguments[0]);
           if (!it) return null; const r = it.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`,
          label,
        ),
      `the menu item ${label}`,
    );
  }

  async function notes(): Promise<Note[]> {
    return ((await activeWave(app.session)).summary as unknown as { annotations: Note[][] }).annotations[0] ?? [];
  }

  /** A line drawn with the line tool from one point of the plot to another. */
  async function drawLine(from: [number, number], to: [number, number]): Promise<Note> {
    const before = (await notes()).length;
    await runFromPalette(app.session, "Draw Line");
    await waitFor(async () => ((await activeWave(app.session)).summary as unknown as { mode: string }).mode === "line", "the line tool");
    await pointer.drag(from, to);
    const drawn = await until(async () => {
      const n = await notes();
      return n.length > before ? n[n.length - 1] : null;
    }, "the drawn line");
    await waitFor(async () => ((await activeWave(app.session)).summary as unknown as { mode: string }).mode === "normal", "the line tool to end");
    return drawn;
  }

  it("opens the pane menu on a right click and writes a PNG from its Export submenu", async () => {
    await openFile(app.session, join(dir, "small.raw"), answers, queued);
    await addTraces(app.session, "V(a)");
    const p = await plotArea();
    await pointer.click((p.l + p.r) / 2, (p.t + p.b) / 2, "right");
    const open = await until(async () => {
      const m = await menus();
      return m.length ? m : null;
    }, "the pane menu");
    expect(open[0].label).toBe("Plot");
    expect(open[0].items).toEqual(expect.arrayContaining(["Add Traces…", "Zoom", "Cursors", "Annotate", "Export"]));
    await shot(app.session, "wavepointer-pane-menu");
    await pointer.move(...(await itemAt("Export")));
    const sub = await until(async () => {
      const m = await menus();
      return m.length > 1 ? m[1] : null;
    }, "the Export submenu");
    expect(sub.items).toEqual(["Data as Text…", "Image (PNG)…", "Image (SVG)…", "Copy Image", "Save Plot Settings…"]);
    await shot(app.session, "wavepointer-export-menu");
    const png = join(dir, "plot.png");
    queued.push(png);
    writeFileSync(answers, JSON.stringify(queued));
    await pointer.click(...(await itemAt("Image (PNG)…")));
    await waitFor(() => existsSync(png) && readFileSync(png).length > 100, "the PNG", 30_000);
    expect(readFileSync(png).subarray(1, 4).toString("latin1")).toBe("PNG");
    expect(await menus()).toEqual([]);
  });

  it("opens the trace menu on a right click of its legend entry", async () => {
    const at = await app.session.execute<[number, number]>(
      "const r = document.querySelector('.wv-legend-name').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
    );
    await pointer.click(...at, "right");
    const open = await until(async () => {
      const m = await menus();
      return m.length ? m[0] : null;
    }, "the trace menu");
    expect(open.label).toBe("V(a)");
    expect(open.items.slice(0, 4)).toEqual(["Edit Expression…", "Colour", "Attach Cursor", "Move to Pane"]);
    await shot(app.session, "wavepointer-trace-menu");
    await press(app.session, KEY.escape);
    await waitFor(async () => (await menus()).length === 0, "the menu to close");
  });

  it("drags a drawn line by its body and Alt-drags a copy of it", async () => {
    const p = await plotArea();
    const line = await drawLine([p.l + 100, p.t + 60], [p.l + 300, p.t + 160]);
    expect(line.kind).toBe("line");
    const before = (await activeWave(app.session)).summary as unknown as { undoDepth: number; panes: { x: [number, number] }[] };
    // The body in the middle of the line, moved 60 px right and 30 down.
    await pointer.drag([p.l + 200, p.t + 110], [p.l + 260, p.t + 140]);
    const moved = await until(async () => {
      const n = await notes();
      return n.length === 1 && n[0].x1 !== line.x1 ? n[0] : null;
    }, "the moved line");
    expect(moved.x2 - moved.x1).toBeCloseTo(line.x2 - line.x1, 9);
    const after = (await activeWave(app.session)).summary as unknown as typeof before;
    expect(after.undoDepth).toBe(before.undoDepth + 1);
    // The drag neither zoomed nor panned.
    expect(after.panes[0].x).toEqual(before.panes[0].x);
    await pointer.drag([p.l + 260, p.t + 140], [p.l + 260, p.t + 200], { modifiers: ["alt"] });
    const both = await until(async () => {
      const n = await notes();
      return n.length === 2 ? n : null;
    }, "the copy");
    expect(both[0]).toEqual(moved);
    expect(both[1].x1).toBeCloseTo(moved.x1, 9);
    expect(both[1].y1).not.toBeCloseTo(moved.y1, 6);
    await twoFrames(app.session);
    await shot(app.session, "wavepointer-annotations");
  });

  it("opens a drawn line's style dialog with the line style tool's click", async () => {
    const p = await plotArea();
    await drawLine([p.l + 120, p.t + 220], [p.l + 320, p.t + 220]);
    await runFromPalette(app.session, "Line Style/Colour…");
    await waitFor(async () => ((await activeWave(app.session)).summary as unknown as { mode: string }).mode === "lineStyle", "the line style tool");
    await pointer.click(p.l + 220, p.t + 220);
    await waitFor(async () => await app.session.execute<boolean>("return !!document.querySelector('.vm-dialog');"), "the annotation dialog");
    await shot(app.session, "wavepointer-line-style");
    await app.session.execute("[...document.querySelectorAll('.vm-dialog button')].find((b) => b.textContent === 'Cancel')?.click();");
    await waitFor(async () => await app.session.execute<boolean>("return !document.querySelector('.vm-dialog');"), "the dialog to close");
  });

  it("paints an annotation dragged over a million points as it moves", async () => {
    await openFile(app.session, join(dir, "million.raw"), answers, queued);
    await addTraces(app.session, "V(a)");
    const p = await plotArea();
    await drawLine([p.l + 150, p.t + 40], [p.l + 350, p.t + 120]);
    const summary = async () => (await activeWave(app.session)).summary as unknown as { recentFrames: number[]; points: number };
    expect((await summary()).points).toBe(1_000_000);
    // Every drawing from the press to the last move, before the release (the list keeps the latest 240).
    await pointer.move(p.l + 250, p.t + 80);
    const before = (await summary()).recentFrames.length;
    expect(before).toBeLessThan(180);
    await pointer.press();
    for (let i = 1; i <= 40; i++) await pointer.move(p.l + 250 + 5 * i, p.t + 80 + 2.5 * i);
    const paints = (await summary()).recentFrames.slice(before);
    await pointer.release();
    await until(async () => ((await notes())[0].x1 > 0 ? true : null), "the moved line");
    figures.annotationDragFrames = paints.length;
    figures.annotationDragPaintMedianMs = median(paints);
    figures.annotationDragPaintMaxMs = Math.max(...paints);
    // A frame's worth (16.7 ms) is the aim for the median paint.
    expect(paints.length).toBeGreaterThan(10);
    await shot(app.session, "wavepointer-million-drag");
  }, 120_000);

  it("shows the readout in the look of each plot style, and a click on a Velmora value copies it", async () => {
    await runFromPalette(app.session, "Classic Plot Style");
    await app.session.execute("document.querySelector('.wv-root').focus();");
    // Two presses a moment apart: the same command twice within 60 ms runs once.
    for (const i of [0, 1]) {
      await new Promise((r) => setTimeout(r, 150));
      await press(app.session, "c");
      await until(async () => ((await activeWave(app.session)).summary.cursors[i] !== null ? true : null), `cursor ${i + 1}`);
    }
    const looks = [
      ["Classic Plot Style", "classic", "Diff (Cursor2 − Cursor1)", ["Horz:", "Vert:", "Freq:", "Slope:"]],
      ["Velmora Plot Style", "app", "2 − 1", ["Time", "Value", "1/Δt", "Slope"]],
      ["Publication Plot Style", "publication", "Δ (2 − 1)", ["Time", "Value", "1/Δt", "Slope"]],
    ] as const;
    for (const [command, look, delta, fields] of looks) {
      if (look !== "classic") await runFromPalette(app.session, command);
      const seen = await until(
        () =>
          app.session.execute<{ titles: string[]; fields: string[] } | null>(
            `const g = document.querySelector('.wv-readout-groups.${look}'); if (!g) return null;
             return { titles: [...g.querySelectorAll('.wv-readout-group')].map((e) => e.getAttribute('aria-label')), fields: [...g.querySelectorAll('th')].map((e) => e.textContent) };`,
          ),
        `the ${look} readout`,
      ).catch(async (e) => {
        await shot(app.session, `wavepointer-readout-${look}-failed`);
        throw e;
      });
      expect(seen.titles).toEqual(["Cursor 1", "Cursor 2", delta]);
      expect(seen.fields).toEqual(expect.arrayContaining([...fields]));
      await twoFrames(app.session);
      await shot(app.session, `wavepointer-readout-${look}`);
    }
    await runFromPalette(app.session, "Velmora Plot Style");
    const value = await until(
      () =>
        app.session.execute<{ at: [number, number]; text: string } | null>(
          `const td = document.querySelector('.wv-readout-groups.app .wv-readout-group td'); if (!td) return null;
           const r = td.getBoundingClientRect(); return { at: [r.left + r.width / 2, r.top + r.height / 2], text: td.textContent };`,
        ),
      "a value of the Velmora readout",
    );
    await pointer.click(...value.at);
    const toast = await until(
      () => app.session.execute<string | null>("return [...document.querySelectorAll('.vm-toast')].map((e) => e.textContent).find((t) => t.includes('copied')) ?? null;"),
      "the copy toast",
    );
    expect(toast).toContain("Time copied");
    figures.readoutCopied = value.text;
  });
});

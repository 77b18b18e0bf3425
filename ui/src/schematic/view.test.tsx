import { act } from "react";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { registerSchematicCommands } from "./commands";
import rc from "./fixtures/rc_filter.json";
import { popupStore, PopupHost } from "../dialogs/popup";
import { flush, mount, type Mounted, unmountAfterEach } from "../testing/render";
import { SchematicSession } from "./session";
import { SchematicView } from "./SchematicView";
import { schematicView } from "./options";

let m: Mounted | null = null;
let off: () => void = () => {};
beforeAll(() => {
  off = registerSchematicCommands();
});
afterAll(() => off());
unmountAfterEach(() => {
  popupStore.set(null);
  schematicView.reset();
});

function pointer(target: Element, type: string, x: number, y: number, init: Partial<PointerEventInit> = {}) {
  const E = (globalThis as { PointerEvent?: typeof MouseEvent }).PointerEvent ?? MouseEvent;
  act(() => {
    target.dispatchEvent(new E(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, ...init }));
  });
}

describe("schematic view", () => {
  it("finds R1 from the find bar, selecting it", async () => {
    const s = SchematicSession.fromEngine(rc, { path: () => "/w/rc.asc", changed: () => {} });
    m = mount(<SchematicView session={s} title="rc.asc" />);
    act(() => s.openFind());
    const input = m.container.querySelector<HTMLInputElement>(".sch-find input")!;
    expect(input.placeholder).toBe("Find part, value, net label or text");
    act(() => s.setFindQuery("R1"));
    await flush();
    expect(m.container.querySelector(".sch-find-count")?.textContent).toBe("1 of 1");
    expect(s.editor.selectedIds()).toEqual([s.schematic().symbols[1].id]);
  });

  it("a secondary click on empty sheet opens the schematic menu", async () => {
    const s = SchematicSession.fromEngine(rc, { path: () => "/w/rc.asc", changed: () => {} });
    m = mount(<><SchematicView session={s} title="rc.asc" /><PopupHost /></>);
    await flush();
    const canvas = m.container.querySelector("canvas")!;
    // The view sits at the origin with scale 1.5 and offsets 200, 150 in jsdom.
    s.view.setViewport(800, 600);
    act(() => s.view.recenterAt({ x: 0, y: 0 }));
    const far = s.view.toScreen(2000, 2000);
    act(() => {
      canvas.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: far.x, clientY: far.y, button: 2 }));
    });
    expect(popupStore.get()?.label).toBe("Schematic");
    expect(popupStore.get()?.entries.some((e) => !e.separator && e.label === "Draw")).toBe(true);
  });

  it("pointer clicks draw a wire, and undo returns the opened document", async () => {
    const s = SchematicSession.fromEngine(rc, { path: () => "/w/rc.asc", changed: () => {} });
    m = mount(<SchematicView session={s} title="rc.asc" />);
    const canvas = m.container.querySelector("canvas")!;
    s.view.setViewport(800, 600);
    s.editor.startWire();
    const a = s.view.toScreen(400, 400);
    const b = s.view.toScreen(480, 400);
    for (const p of [a, b]) {
      pointer(canvas, "pointermove", p.x, p.y);
      pointer(canvas, "pointerdown", p.x, p.y);
      pointer(canvas, "pointerup", p.x, p.y);
    }
    expect(s.schematic().wires.length).toBe(3);
    act(() => s.undo());
    expect(s.engineDoc()).toEqual(rc);
  });
});

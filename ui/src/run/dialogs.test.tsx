// The analysis dialog keeps its fields and its line in step; the choice dialog
// stays on its last entry.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ModalHost, modalStack } from "../dialogs/modal";
import { answerDialog, flush, key, mount, typeInto, type Mounted } from "../testing/render";
import { openAnalysisChoice, openAnalysisDialog, openStepDialog } from "./dialogs";

let host: Mounted;
beforeEach(() => void (host = mount(<ModalHost />)));
afterEach(() => (act(() => modalStack.set([])), host.unmount()));

const line = () => (document.querySelector('[aria-label="Directive line"], [aria-label=".step line"]') as HTMLInputElement).value;
const input = (label: string) => document.querySelector(`.vm-dialog [aria-label="${label}"]`) as HTMLInputElement | null;
const button = (text: string) => [...document.querySelectorAll<HTMLButtonElement>(".vm-dialog button")].find((b) => b.textContent === text)!;
const checkbox = (code: string) => [...document.querySelectorAll("label")].find((l) => l.querySelector("code")?.textContent === code)!.querySelector("input") as HTMLInputElement;
const selectedTab = () => document.querySelector(".vm-dialog .run-tab.selected")!.textContent;

/** Opens the dialog; the answer comes in a box, since an awaited promise would wait for it. */
async function open(text: string, seeds: string[] = []): Promise<{ result: Promise<string | null> }> {
  const result = openAnalysisDialog(text, { seeds, sources: ["V1", "V2", "V3"] });
  await flush();
  return { result };
}

describe("configure analysis", () => {
  it("opens on a transient's tab and writes a ticked flag after the others", async () => {
    const { result } = await open(".TRAN 10m uic");
    expect(selectedTab()).toBe("Transient");
    expect(input("Stop time")!.value).toBe("10m");
    expect(checkbox("uic").checked).toBe(true);
    expect(input("Print step")).toBeNull();
    act(() => checkbox("startup").click());
    expect(line()).toBe(".TRAN 10m uic startup");
    await answerDialog("OK");
    expect(await result).toBe(".TRAN 10m uic startup");
  });

  it("shows the print step only when the line has one other than 0, and seeds other tabs from commented lines", async () => {
    await open(".tran 1n 10m 0 1u", [".ac dec 20 10 100k"]);
    expect(input("Print step")!.value).toBe("1n");
    act(() => button("AC Analysis").click());
    expect([input("Points per decade")!.value, input("Start frequency")!.value, input("Stop frequency")!.value]).toEqual(["20", "10", "100k"]);
    expect(line()).toBe(".ac dec 20 10 100k");
    expect(document.querySelector(".run-preview")!.textContent).toMatch(/^81 points: /);
  });

  it("keeps a line it does not understand and returns it as typed", async () => {
    const { result } = await open(".tran 1m");
    typeInto(input("Directive line")!, ".ac foo");
    expect(document.querySelector(".run-line small")!.textContent).toBe("Not understood; the fields above are not updated. OK keeps this text as is.");
    expect(input("Stop time")!.value).toBe("1m");
    await answerDialog("OK");
    expect(await result).toBe(".ac foo");
  });

  it("removes the second of three DC sweeps and the third with it", async () => {
    await open(".dc V1 0 1 0.1 V2 0 2 1 V3 0 3 1");
    act(() => button("2nd source").click());
    act(() => button("Remove this and later sweeps").click());
    expect(line()).toBe(".dc V1 0 1 0.1");
    expect(document.querySelector(".run-dc .run-tab.selected")!.textContent).toBe("1st source");
    act(() => button("3rd source").click());
    expect(document.querySelector(".run-dc")!.textContent).toContain("Add the 2nd source first.");
    act(() => button("2nd source").click());
    act(() => button("Add 2nd source").click());
    expect(line()).toBe(".dc V1 0 1 0.1 V2 0 1 0.005");
  });

  it("edits the line as text, joining continuation lines", async () => {
    const { result } = await open(".dc V1 0 1 0.1");
    act(() => button("Edit as text…").click());
    const area = input("Directive text") as unknown as HTMLTextAreaElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(area, ".dc V1 0 1 0.1\n+ V2 0 2 1");
      area.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => button("Edit with fields").click());
    expect(line()).toBe(".dc V1 0 1 0.1 V2 0 2 1");
    await answerDialog("OK");
    expect(await result).toBe(".dc V1 0 1 0.1 V2 0 2 1");
  });

  it("saves the state of a transient with a file and a time", async () => {
    await open(".tran 1m");
    act(() => [...document.querySelectorAll("label")].find((l) => l.textContent?.trim() === "Save state")!.querySelector("input")!.click());
    expect(line()).toBe(".tran 1m savestate");
    typeInto(input("Save state file")!, "a.state");
    typeInto(input("Save state at")!, "0.5m");
    expect(line()).toBe(".tran 1m savestate=a.state savestatetime=0.5m");
  });
});

describe("parameter sweep", () => {
  it("previews a source stepped downwards and restores the parameter name after a temperature sweep", async () => {
    const result = openStepDialog(".step V1 5 1 1", { params: ["Rload"] });
    await flush();
    expect(document.querySelector(".run-preview")!.textContent).toBe("5 points: 1, 2, 3, 4, 5 Corrected wrong sign of increment.");
    act(() => button("Parameter").click());
    typeInto(input("Parameter name")!, "Rx");
    act(() => button("Temperature").click());
    expect(line()).toBe(".step temp -40 85 25");
    act(() => button("Parameter").click());
    expect(line()).toBe(".step param Rx -40 85 25");
    await answerDialog("OK");
    expect(await result).toBe(".step param Rx -40 85 25");
  });
});

describe("choose the analysis", () => {
  it("keeps the last entry on Down and returns the choice", async () => {
    const result = openAnalysisChoice([".tran 1m", ".ac dec 10 1 1k"], 5);
    await flush();
    key(window, "ArrowDown");
    expect(document.querySelector(".run-choice.selected code")!.textContent).toBe(".ac dec 10 1 1k");
    await answerDialog("OK");
    expect(await result).toEqual({ index: 1, makeActive: false });
  });
});

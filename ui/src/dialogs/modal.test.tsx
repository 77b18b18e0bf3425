import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { flush, key, mount, type Mounted } from "../testing/render";
import { choiceWidth, choose, Dialog, ModalHost, modalStack, prompt, showModal } from "./modal";

let m: Mounted;
afterEach(() => {
  m?.unmount();
  modalStack.set([]);
});

describe("modal dialogs", () => {
  it("sizes a choice of Don't save, Cancel and Save at 460 px and focuses the primary button", async () => {
    const buttons = [
      { key: "discard", label: "Don't save", danger: true },
      { key: "cancel", label: "Cancel" },
      { key: "save", label: "Save", primary: true },
    ];
    expect(choiceWidth(buttons)).toBe(460);
    m = mount(<ModalHost />);
    let answer: string | undefined;
    act(() => void choose("Unsaved changes", "Save changes to a.cir before closing?", buttons, "cancel").then((a) => (answer = a)));
    const dialog = m.container.querySelector<HTMLElement>(".vm-modal-backdrop .vm-dialog")!;
    expect(dialog.getAttribute("aria-label")).toBe("Unsaved changes");
    expect(dialog.style.width).toBe("460px");
    expect(document.activeElement?.textContent).toBe("Save");
    key(dialog, "Escape");
    await flush();
    expect(answer).toBe("cancel");
  });

  it("answers Enter with the upper dialog's default when the focus went behind it", async () => {
    m = mount(<ModalHost />);
    const behind = document.createElement("button");
    document.body.appendChild(behind);
    let clicked = 0;
    behind.addEventListener("keydown", () => clicked++);
    let answer: string | undefined;
    act(() => void choose("Restore unsaved changes", "r", [{ key: "discard", label: "Discard" }, { key: "restore", label: "Restore", primary: true }], "restore").then((a) => (answer = a)));
    // A tab opened behind the dialog took the focus.
    behind.focus();
    key(behind, "Enter");
    await flush();
    expect(answer).toBe("restore");
    expect(clicked).toBe(0);
    behind.remove();
  });

  it("closes only the upper dialog on Escape from the page, and the lower one from inside it", async () => {
    m = mount(<ModalHost />);
    const results: string[] = [];
    act(() => {
      void choose("Lower", "l", [{ key: "a", label: "A" }], "lower").then((r) => results.push(r));
      void choose("Upper", "u", [{ key: "b", label: "B" }], "upper").then((r) => results.push(r));
    });
    (document.activeElement as HTMLElement).blur();
    key(document.body, "Escape");
    await flush();
    expect(results).toEqual(["upper"]);
    const lower = m.container.querySelector<HTMLElement>(".vm-dialog")!;
    act(() => lower.querySelector<HTMLElement>("button.vm-btn")!.focus());
    key(document.activeElement!, "Escape");
    await flush();
    expect(results).toEqual(["upper", "lower"]);
  });

  it("answers a prompt with the text on Enter, null on Cancel", async () => {
    m = mount(<ModalHost />);
    let answer: string | null | undefined;
    act(() => void prompt("Rename", "Name", "R1").then((a) => (answer = a)));
    const input = m.container.querySelector("input")!;
    expect(document.activeElement).toBe(input);
    key(input, "Enter");
    await flush();
    expect(answer).toBe("R1");
    act(() => void prompt("Rename", "Name").then((a) => (answer = a)));
    act(() => [...m.container.querySelectorAll("button")].find((b) => b.textContent === "Cancel")!.click());
    await flush();
    expect(answer).toBeNull();
  });

  it("lets Enter break lines in a text area and Ctrl+Enter submit", async () => {
    m = mount(<ModalHost />);
    let submitted = 0;
    act(() => {
      void showModal<void>((close) => (
        <Dialog title="Edit" onClose={() => close()} onSubmit={() => submitted++}>
          <textarea />
        </Dialog>
      ));
    });
    const area = m.container.querySelector("textarea")!;
    key(area, "Enter");
    expect(submitted).toBe(0);
    key(area, "Enter", { ctrlKey: true });
    expect(submitted).toBe(1);
  });
});

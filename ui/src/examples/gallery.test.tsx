import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mount, type Mounted, unmountAfterEach } from "../testing/render";
import { ExampleGallery } from "./ExamplesBrowser";
import { EXAMPLES } from "./gallery";

let m: Mounted | undefined;
unmountAfterEach();

const titles = () => [...m!.container.querySelectorAll("button strong")].map((e) => e.textContent);

describe("examples gallery", () => {
  it("shows a card per example with its category and description, and More examples… only past a limit or when asked", () => {
    m = mount(<ExampleGallery />);
    expect(titles()).toEqual(EXAMPLES.map((e) => e.title));
    const card = m.container.querySelector<HTMLElement>('[data-file="rc_lowpass_ac.asc"]')!;
    expect([card.title, card.querySelector("small")?.textContent]).toEqual([EXAMPLES[1].description, "Filters"]);
    m.unmount();
    m = mount(<ExampleGallery limit={3} />);
    expect(titles()).toEqual([...EXAMPLES.slice(0, 3).map((e) => e.title), "More examples…"]);
    m.unmount();
    m = mount(<ExampleGallery tiles more />);
    expect(titles()).toEqual([...EXAMPLES.map((e) => e.title), "More examples…"]);
    expect(m.container.querySelector("small")).toBeNull();
  });

  it("lets the caller close its page before the example opens", () => {
    vi.useFakeTimers();
    try {
      const order: string[] = [];
      m = mount(<ExampleGallery beforeOpen={() => order.push("closed")} />);
      act(() => m!.container.querySelector<HTMLElement>('[data-file="divider_op.asc"]')!.click());
      expect(order).toEqual(["closed"]);
    } finally {
      vi.useRealTimers();
    }
  });
});

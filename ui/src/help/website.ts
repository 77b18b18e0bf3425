// Help › Velmora on the Web: the product's site in the system browser.
import { openUrl } from "../host/calls";
import { notify } from "../dialogs/toasts";

declare const __VELMORA_WEBSITE__: string;

/** The site this build was made with; empty when the build names none. */
export const WEBSITE = typeof __VELMORA_WEBSITE__ === "string" ? __VELMORA_WEBSITE__ : "";

export async function openWebsite(url: string = WEBSITE): Promise<void> {
  if (!/^https:\/\//i.test(url)) {
    notify("This build of Velmora names no web site; Help › Velmora Help has the manual.", { kind: "info", duration: 3500 });
    return;
  }
  try {
    await openUrl(url);
  } catch (e) {
    notify(`Couldn't open ${url}: ${e instanceof Error ? e.message : String(e)}`, { kind: "error" });
  }
}

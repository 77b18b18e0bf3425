// Lines too long for the editor: a line of megabytes freezes the page as it
// is laid out, so such a line is shown cut, and the file, shown so, is not
// editable (a save would write the cut text over the whole one).

/** The longest line the editor shows whole. */
export const MAX_SHOWN_LINE = 100_000;

/** The text with every line longer than `max` cut, and how many lines were cut. */
export function cutLongLines(text: string, max = MAX_SHOWN_LINE): { text: string; cut: number } {
  let cut = 0;
  let out = "";
  let from = 0;
  while (from <= text.length) {
    let end = text.indexOf("\n", from);
    if (end < 0) end = text.length;
    if (end - from > max) {
      cut++;
      out += text.slice(from, from + max) + ` … [${(end - from - max).toLocaleString("en")} more characters not shown]`;
    } else {
      out += text.slice(from, end);
    }
    if (end === text.length) break;
    out += "\n";
    from = end + 1;
  }
  return cut ? { text: out, cut } : { text, cut: 0 };
}

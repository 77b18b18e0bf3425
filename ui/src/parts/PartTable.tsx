// The sortable, virtualised table of parts the component dialogs pick from:
// a header click sorts by that column (again: descending, a third time: back
// to the default order), arrows and pages move the selection, a double
// click picks.
import { type ReactNode, useMemo, useState } from "react";
import { keyStep, useFixedRows } from "../dialogs/virtualRows";

export const TABLE_ROW = 26;
const OVERSCAN = 4;

export interface PartColumn<T> {
  key: string;
  label: string;
  width?: number;
  align?: "left" | "right";
  /** The cell's text. */
  text: (row: T) => ReactNode;
  /** A number sorts numerically; text sorts by natural order, ignoring case and accents. */
  sortValue: (row: T) => number | string | undefined;
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/** Rows in the table's order: by a column (up or down), else by the rank (smallest first), else as given. */
export function sortRows<T>(rows: T[], col: PartColumn<T> | undefined, dir: 1 | -1, rank?: (row: T) => number): T[] {
  const out = rows.slice();
  if (col) {
    out.sort((a, b) => {
      const x = col.sortValue(a);
      const y = col.sortValue(b);
      if (x === undefined || y === undefined) return x === y ? 0 : x === undefined ? 1 : -1;
      const c = typeof x === "number" && typeof y === "number" ? x - y : collator.compare(String(x), String(y));
      return c * dir;
    });
  } else if (rank) out.sort((a, b) => rank(a) - rank(b));
  return out;
}

export function PartTable<T>({ rows, columns, selected, select, pick, rowKey, rank, label, height = 240 }: {
  rows: T[];
  columns: PartColumn<T>[];
  selected?: T | null;
  select: (row: T) => void;
  pick?: (row: T) => void;
  rowKey: (row: T, i: number) => string;
  rank?: (row: T) => number;
  label: string;
  height?: number;
}) {
  const [sort, setSort] = useState<{ key: string; dir: 1 | -1 } | null>(null);
  const col = columns.find((c) => c.key === sort?.key);
  const ordered = useMemo(() => sortRows(rows, col, sort?.dir ?? 1, rank), [rows, col, sort, rank]);
  const at = selected ? ordered.indexOf(selected) : -1;
  const list = useFixedRows(ordered.length, TABLE_ROW, OVERSCAN, { height });
  const { first, last } = list;
  const grid = columns.map((c) => (c.width ? `${c.width}px` : "1fr")).join(" ");
  const headClick = (key: string) => setSort((s) => (s?.key !== key ? { key, dir: 1 } : s.dir === 1 ? { key, dir: -1 } : null));
  const move = (i: number) => {
    const n = Math.max(0, Math.min(ordered.length - 1, i));
    if (!ordered.length) return;
    select(ordered[n]);
    list.show(n);
  };
  const onKey = (e: React.KeyboardEvent) => {
    // Arrows and pages of ten; Home and End stay the page's.
    const to = keyStep(e.key, at, ordered.length, 10, false);
    if (to === null) return;
    e.preventDefault();
    move(at < 0 ? 0 : to);
  };
  return (
    <div className="part-table" role="grid" aria-label={label} tabIndex={0} onKeyDown={onKey}>
      <div className="part-table-head" style={{ gridTemplateColumns: grid }}>
        {columns.map((c) => (
          <button key={c.key} type="button" className={"part-table-th" + (c.align === "right" ? " right" : "")} onClick={() => headClick(c.key)}>
            {c.label}{sort?.key === c.key ? (sort.dir === 1 ? " ▲" : " ▼") : ""}
          </button>
        ))}
      </div>
      <div className="part-table-body" ref={list.ref} style={{ height }} onScroll={list.onScroll}>
        <div style={{ height: ordered.length * TABLE_ROW, position: "relative" }}>
          {ordered.slice(first, last).map((r, k) => {
            const i = first + k;
            return (
              <div key={rowKey(r, i)} role="row" aria-selected={i === at} className={"part-table-row" + (i === at ? " selected" : "")}
                style={{ gridTemplateColumns: grid, top: i * TABLE_ROW, height: TABLE_ROW }}
                onClick={() => select(r)} onDoubleClick={() => pick?.(r)}>
                {columns.map((c) => <span key={c.key} role="gridcell" className={c.align === "right" ? "right" : undefined}>{c.text(r)}</span>)}
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}

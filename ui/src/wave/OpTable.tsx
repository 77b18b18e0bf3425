// Operating-point and transfer-function results as a table of values.
import { useState } from "react";
import { formatWaveValue } from "../units/valueText";
import { lineUnit, opGroups, runLabel } from "./data";
import type { WaveModel } from "./model";

/** Operating-point and transfer-function results: a table of values per run. */
export function OpTable({ m, title }: { m: WaveModel; title: string }) {
  const [filter, setFilter] = useState("");
  const ds = m.ds;
  const groups = opGroups(ds, filter);
  const stepped = ds.runs.length > 1;
  return (
    <div className="wv-root wv-op" data-kind="waveform">
      <h2>{ds.analysis === "tf" ? "Transfer function" : "Operating point"}</h2>
      <p className="wv-op-sub">{ds.title || title}</p>
      <input className="wv-op-filter" type="search" placeholder="Filter" aria-label="Filter" value={filter} onChange={(e) => setFilter(e.target.value)} />
      {groups.length === 0 ? <p>No matching values</p> : null}
      {groups.map(([group, vars]) => (
        <table key={group} className="wv-op-table">
          <caption>{group}</caption>
          <thead>
            <tr>
              <th>Name</th>
              {ds.runs.map((r, i) => (
                <th key={i}>{stepped ? runLabel(r.params, i) : "Value"}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {vars.map((v) => (
              <tr key={v}>
                <td>{ds.variables[v].name}</td>
                {ds.runs.map((r, i) => (
                  <td key={i}>{r.points && r.re[v]?.length ? formatWaveValue(r.re[v][0], lineUnit(ds, v, "re"), 6) : "—"}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      ))}
    </div>
  );
}

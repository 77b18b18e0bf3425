"""Reads the files that diobjt_vs_ngspice.sh leaves in its work folder and
prints the operating-point differences (relative) and the largest transient
difference as a share of each waveform's full scale."""
import sys
from bisect import bisect_left
from pathlib import Path


def read_ng(path):
    # wrdata: pairs of columns (t, v) per vector
    rows = []
    for line in Path(path).read_text().split("\n"):
        f = line.split()
        if not f:
            continue
        vals = [float(x) for x in f]
        rows.append((vals[0], vals[1::2]))
    return rows


def read_os(path):
    rows = []
    for line in Path(path).read_text().split("\n"):
        f = line.split()
        if not f:
            continue
        t = 0.0
        if "=" not in f[0]:
            t = float(f[0])
            f = f[1:]
        rows.append((t, [float(x.split("=")[1]) for x in f]))
    return rows


def interp(rows, t, k):
    ts = [r[0] for r in rows]
    i = bisect_left(ts, t)
    if i <= 0:
        return rows[0][1][k]
    if i >= len(rows):
        return rows[-1][1][k]
    t0, t1 = ts[i - 1], ts[i]
    a = (t - t0) / (t1 - t0) if t1 > t0 else 0.0
    return rows[i - 1][1][k] * (1 - a) + rows[i][1][k] * a


def main(work):
    w = Path(work)
    names = {"bridge": ["V(p)", "V(m)"], "diffpair": ["V(c1)", "V(c2)", "V(e)"]}
    for circ, labels in names.items():
        ng = read_ng(w / f"op-{circ}.ng")[0][1]
        os_ = read_os(w / f"op-{circ}.os")[0][1]
        for k, lab in enumerate(labels):
            rel = abs(os_[k] - ng[k]) / max(abs(ng[k]), 1e-9)
            print(f"op   {circ:9s} {lab:6s} ngspice {ng[k]: .9f} ostrel {os_[k]: .9f} rel {rel:.2e}")
        ngt = read_ng(w / f"tran-{circ}.ng")
        ost = read_os(w / f"tran-{circ}.os")
        for k, lab in enumerate(labels):
            vals = [r[1][k] for r in ngt]
            fs = max(vals) - min(vals) or max(abs(v) for v in vals) or 1.0
            worst = max(abs(interp(ost, t, k) - v[k]) for t, v in ngt if t >= ost[0][0])
            print(f"tran {circ:9s} {lab:6s} full scale {fs:.4g} V, max diff {100 * worst / fs:.3f} %")


if __name__ == "__main__":
    main(sys.argv[1])

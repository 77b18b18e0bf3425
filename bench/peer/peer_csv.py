"""Readers of the two programs' sweep results and the figures the peer
comparison scripts print from them (imported by their inline Python)."""
import csv


def ngspice(path, col=0):
    """(x, y) rows of vector `col` of an ngspice `wrdata` file (which repeats
    the sweep before every vector)."""
    rows = []
    with open(path) as f:
        next(f)
        for line in f:
            p = line.split()
            if len(p) >= 2 * col + 2:
                rows.append((float(p[2 * col]), float(p[2 * col + 1])))
    return rows


def ostrel(path):
    """(x, y) rows of an `ostrel convert` CSV file."""
    with open(path) as f:
        r = csv.reader(f)
        next(r)
        return [(float(a[0]), float(a[1])) for a in r if len(a) >= 2]


def load(read, path, *args):
    """A reader's rows, or None when the file is missing or unreadable."""
    try:
        return read(path, *args)
    except (OSError, ValueError, StopIteration):
        return None


def compare(a, b, top=None, floor=0.0):
    """(largest difference over `top`, worst pointwise relative difference
    where |b| > floor, the x where it is); a text when there is nothing to
    compare. `top` defaults to the largest |b|."""
    if a is None or b is None:
        return "no result"
    if len(a) != len(b) or any(abs(x[0] - y[0]) > 1e-9 for x, y in zip(a, b)):
        return f"sweeps differ ({len(a)} / {len(b)} points)"
    top = top or max(abs(y[1]) for y in b) or 1.0
    full = max(abs(x[1] - y[1]) for x, y in zip(a, b)) / top
    pts = [(abs(x[1] - y[1]) / abs(y[1]), x[0]) for x, y in zip(a, b) if abs(y[1]) > floor]
    worst = max(pts) if pts else (0.0, float("nan"))
    return full, worst[0], worst[1]


def curve_lines(work, card, curves, floor, width=10):
    """One printed line per curve and current: curves is a list of (sweep,
    [vector names]) whose results run_pair (peer_setup.sh) left in work."""
    for sweep, vecs in curves:
        base = f"{work}/{sweep}-{card}"
        for col, v in enumerate(vecs):
            r = compare(load(ostrel, f"{base}.{v}.csv"), load(ngspice, f"{base}.ngspice.txt", col),
                        floor=floor)
            head = f"{card:{width}s} {sweep:9s} I({v})"
            if isinstance(r, str):
                print(f"{head}  {r}")
            else:
                print(f"{head}  {r[0]:10.2e} {r[1]:10.2e} @{r[2]:+6.2f} V")


def interpolated_difference(a, b):
    """The largest |a - b| with b (ngspice's points) interpolated linearly
    onto a's x values inside b's range, and the largest |b| (1 when zero)."""
    import bisect
    xb = [r[0] for r in b]
    peak = max((abs(r[1]) for r in b), default=0.0) or 1.0
    worst = 0.0
    for x, y in a:
        k = bisect.bisect_left(xb, x)
        if k == 0 or k >= len(xb):
            continue
        x0, y0, x1, y1 = b[k - 1][0], b[k - 1][1], b[k][0], b[k][1]
        yb = y0 + (y1 - y0) * (x - x0) / (x1 - x0) if x1 > x0 else y1
        worst = max(worst, abs(y - yb))
    return worst, peak

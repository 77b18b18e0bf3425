#!/usr/bin/env python3
"""Runs every netlist example of the reference documents through `ostrel run`.

A netlist example is a fenced block whose info string is `spice`; each must
simulate with exit code 0. Fragments that are not whole netlists are fenced
as `text` instead."""
import os
import re
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```spice[ \t]*\n(.*?)^```[ \t]*$", re.S | re.M)


def main():
    ostrel, docs = sys.argv[1], sys.argv[2]
    examples = []
    for name in sorted(os.listdir(docs)):
        if name.endswith(".md"):
            with open(os.path.join(docs, name), encoding="utf-8") as f:
                text = f.read()
            for i, m in enumerate(FENCE.finditer(text)):
                line = text.count("\n", 0, m.start()) + 2
                examples.append((f"{name}:{line}", m.group(1)))
    if not examples:
        print("no netlist examples found in", docs, file=sys.stderr)
        return 1
    failed = 0
    with tempfile.TemporaryDirectory(prefix="ostrel-doc-examples-") as tmp:
        for n, (where, netlist) in enumerate(examples):
            path = os.path.join(tmp, f"example{n}.cir")
            with open(path, "w", encoding="utf-8") as f:
                f.write(netlist)
            out = os.path.join(tmp, f"out{n}")
            os.mkdir(out)
            r = subprocess.run([ostrel, "--no-ltspice-lib", "run", path, "--out", out, "--timeout", "60"],
                               capture_output=True, text=True)
            if r.returncode != 0:
                failed += 1
                print(f"FAIL {where}: exit {r.returncode}\n{r.stdout}{r.stderr}", file=sys.stderr)
    print(f"{len(examples) - failed} of {len(examples)} netlist examples ran")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

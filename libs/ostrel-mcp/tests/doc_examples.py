#!/usr/bin/env python3
"""Runs every netlist example of the reference documents through `ostrel run`.

A netlist example is a fenced block whose info string is `spice`; each must
simulate with exit code 0. Fragments that are not whole netlists are fenced
as `text` instead. A `log` block straight after an example holds lines its
run must write to the `.log`, each as a whole line. An example fenced
`spice fails` must be refused (exit code 1); its `log` block holds pieces
of the messages printed (file names differ from run to run). A schematic
example is fenced `asc`: `ostrel netlist` must read it, and a `netlist` block
straight after it holds lines the netlist must have, each as a whole line.
A `meas` block after an example (and its `log` block) holds statements
`ostrel meas` evaluates on the example's results, one per line; a `log`
block straight after it holds lines it must print. A `text` block after
those whose lines start with `$ ostrel query NAME ...` runs each such query
on the example's results (NAME's first word stands for the example's file
name) and holds lines it must print; `...` lines are left out."""
import os
import re
import shlex
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```spice( fails)?[ \t]*\n(.*?)^```[ \t]*$", re.S | re.M)
ASC = re.compile(r"^```asc[ \t]*\n(.*?)^```[ \t]*$", re.S | re.M)
NETLIST = re.compile(r"\s*```netlist[ \t]*\n(.*?)^```[ \t]*$", re.S | re.M)
LOG = re.compile(r"\s*```log[ \t]*\n(.*?)^```[ \t]*$", re.S | re.M)
MEAS = re.compile(r"\s*```meas[ \t]*\n(.*?)^```[ \t]*$", re.S | re.M)
QUERY = re.compile(r"\s*```text[ \t]*\n(\$ ostrel query .*?)^```[ \t]*$", re.S | re.M)


def queries(block):
    """(arguments, expected lines) for each `$ ostrel query` line of a block."""
    out = []
    for line in block.group(1).splitlines() if block else []:
        if line.startswith("$ ostrel query "):
            out.append((shlex.split(line[len("$ ostrel query "):]), []))
        elif out and line.strip() and line.strip() != "...":
            out[-1][1].append(line)
    return out


def lines(block):
    return [l for l in block.group(1).splitlines() if l.strip()] if block else []


def main():
    ostrel, docs = sys.argv[1], sys.argv[2]
    examples = []
    schematics = []
    for name in sorted(os.listdir(docs)):
        if name.endswith(".md"):
            with open(os.path.join(docs, name), encoding="utf-8") as f:
                text = f.read()
            for i, m in enumerate(FENCE.finditer(text)):
                line = text.count("\n", 0, m.start()) + 2
                log = LOG.match(text, m.end())
                meas = MEAS.match(text, log.end() if log else m.end())
                printed = LOG.match(text, meas.end()) if meas else None
                after = printed or meas or log
                query = QUERY.match(text, after.end() if after else m.end())
                examples.append((f"{name}:{line}", m.group(2), lines(log), bool(m.group(1)), lines(meas), lines(printed),
                                 queries(query)))
            for m in ASC.finditer(text):
                line = text.count("\n", 0, m.start()) + 2
                net = NETLIST.match(text, m.end())
                schematics.append((f"{name}:{line}", m.group(1), [l for l in net.group(1).splitlines() if l.strip()] if net else []))
    if not examples:
        print("no netlist examples found in", docs, file=sys.stderr)
        return 1
    failed = 0
    with tempfile.TemporaryDirectory(prefix="ostrel-doc-examples-") as tmp:
        checked = 0
        for n, (where, netlist, expected, fails, statements, printed_lines, asked) in enumerate(examples):
            path = os.path.join(tmp, f"example{n}.cir")
            with open(path, "w", encoding="utf-8") as f:
                f.write(netlist)
            out = os.path.join(tmp, f"out{n}")
            os.mkdir(out)
            r = subprocess.run([ostrel, "--no-ltspice-lib", "run", path, "--out", out, "--timeout", "60"],
                               capture_output=True, text=True)
            if fails:
                printed = r.stdout + r.stderr
                missing = [l for l in expected if l not in printed]
                if r.returncode != 1 or missing:
                    failed += 1
                    print(f"FAIL {where}: expected a refusal (exit {r.returncode})\n" + "\n".join(missing),
                          file=sys.stderr)
                checked += bool(expected)
                continue
            if r.returncode != 0:
                failed += 1
                print(f"FAIL {where}: exit {r.returncode}\n{r.stdout}{r.stderr}", file=sys.stderr)
                continue
            if expected:
                checked += 1
                with open(os.path.join(out, f"example{n}.log"), encoding="utf-8", errors="replace") as f:
                    written = set(f.read().splitlines())
                missing = [l for l in expected if l not in written]
                if missing:
                    failed += 1
                    print(f"FAIL {where}: the log lacks\n" + "\n".join(missing), file=sys.stderr)
            if statements:
                checked += 1
                args = [a for st in statements for a in ("-e", st)]
                r = subprocess.run([ostrel, "meas", os.path.join(out, f"example{n}.raw"), *args],
                                   capture_output=True, text=True)
                missing = [l for l in printed_lines if l not in r.stdout.splitlines()]
                if r.returncode != 0 or missing:
                    failed += 1
                    print(f"FAIL {where}: ostrel meas exit {r.returncode}; it lacks\n" + "\n".join(missing) +
                          f"\n{r.stdout}{r.stderr}", file=sys.stderr)
            for args, wanted in asked:
                checked += 1
                stem, dot, rest = args[0].partition(".")
                r = subprocess.run([ostrel, "query", os.path.join(out, f"example{n}{dot}{rest}"), *args[1:]],
                                   capture_output=True, text=True)
                shown = (r.stdout + r.stderr).replace(os.path.join(out, f"example{n}"), stem)
                shown = shown.replace(f"example{n}", stem).splitlines()
                missing = [l for l in wanted if l not in shown]
                if r.returncode != 0 or missing:
                    failed += 1
                    print(f"FAIL {where}: ostrel query {' '.join(args)} exit {r.returncode}; it lacks\n" +
                          "\n".join(missing) + "\n" + "\n".join(shown), file=sys.stderr)
        for n, (where, asc, expected) in enumerate(schematics):
            path = os.path.join(tmp, f"sheet{n}.asc")
            with open(path, "w", encoding="utf-8") as f:
                f.write(asc)
            r = subprocess.run([ostrel, "--no-ltspice-lib", "netlist", path], capture_output=True, text=True)
            written = set(r.stdout.splitlines())
            missing = [l for l in expected if l not in written]
            if r.returncode != 0 or missing:
                failed += 1
                print(f"FAIL {where}: exit {r.returncode}; the netlist lacks\n" + "\n".join(missing) +
                      f"\n{r.stdout}{r.stderr}", file=sys.stderr)
    print(f"{len(examples) + len(schematics) - failed} of {len(examples) + len(schematics)} examples ran "
          f"({len(schematics)} schematics; {checked} with their log lines checked)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Measures over windows the data does not fill, as an agent does: through
`ostrel mcp` over its standard input and output, the texts checked."""
import atexit
import os
import shutil
import sqlite3
import sys
import tempfile

import mcp_client
from mcp_client import Client, check

NETLIST = """* RC step response over 20 ms
V1 in 0 PULSE(0 1 0 1u 1u 5m 10m)
R1 in out 1k
C1 out 0 1u
.tran 20m
.meas tran gone AVG V(out) FROM 30m TO 40m
.meas tran part MAX V(out) FROM 10m TO 40m
.end
"""

GONE = "the window 30ms..40ms lies outside the data (0..20ms)"
PART = "the window 10ms..40ms reaches past the data (0..20ms); measured over 10ms..20ms"


def by_name(measurements):
    return {m["name"]: m for m in measurements}


LONG = """* RC stopped long before its end
V1 in 0 PULSE(0 1 0 1u 1u 5m 10m)
R1 in out 1k
C1 out 0 1u
.tran 0 20 0 1u
.end
"""


def reads_outside(c, raw):
    """Reads of a window answer as the measurements do: none of the data is
    an error naming its span, part of it says which part was read."""
    def ask(name, lo, hi):
        args = {"path": raw, "signals": ["V(out)"], "x_min": lo, "x_max": hi}
        _, res = c.tool(name, dict(args, max_points=10) if name == "read_waveforms" else args)
        return res
    for name in ["read_waveforms", "get_signal_stats"]:
        res = ask(name, 0.03, 0.04)
        got = mcp_client.json.loads(res["content"][0]["text"]).get("error")
        check(res["isError"] and got == GONE, f"{name} of a window outside the data fails: {got}")
    read = ask("read_waveforms", 0.01, 0.04)["structuredContent"]
    check(read.get("note") == "the window 10ms..40ms reaches past the data (0..20ms); read over 10ms..20ms"
          and read["x_min"] == 0.01 and read["x_max"] == 0.02 and read["data"]["x"][-1] == 0.02,
          "read_waveforms gives the window read: " + str({k: read.get(k) for k in ["x_min", "x_max", "note"]}))
    stats = ask("get_signal_stats", 0.01, 0.04)["structuredContent"]["stats"][0]
    check(stats.get("note") == read.get("note") and stats["x_end"] == 0.02, "get_signal_stats says so too")
    inside = ask("read_waveforms", 0.001, 0.002)["structuredContent"]
    check("note" not in inside and inside["x_max"] == 0.002, "a window inside the data is read as asked")


def stopped_run(c, work):
    """A run stopped by the agent is partial in every answer of the session
    that ran it, as in one that opens its results later."""
    design = os.path.join(work, "long.cir")
    c.tool("create_design", {"path": design, "text": LONG})
    _, res = c.tool("run_simulation", {"path": design, "wait": False})
    job = res["structuredContent"]["job"]
    while True:
        _, res = c.tool("get_simulation_status", {"job": job})
        if res["structuredContent"]["job"]["x"] > 1e-3:
            break
    c.tool("cancel_simulation", {"path": design})
    while res["structuredContent"]["job"]["state"] != "finished":
        _, res = c.tool("get_simulation_status", {"job": job})
    status = res["structuredContent"]["job"]
    check(status["summary"]["status"] == "cancelled" and 0 < status["progress"] < 0.5,
          "a stopped job's progress is what it reached: " + str(status["progress"]))
    _, res = c.tool("get_raw_info", {"path": design})
    note = res["structuredContent"].get("partial_note", "")
    check(note.startswith("partial: the run was stopped by the user at "), "get_raw_info says partial: " + note)
    asks = [("read_waveforms", {"signals": ["V(out)"], "max_points": 4}),
            ("get_signal_stats", {"signals": ["V(out)"]}),
            ("evaluate_meas", {"statements": ["tran v AVG V(out) FROM 1m TO 12"]})]
    answers = {}
    for name, args in asks:
        _, res = c.tool(name, dict(args, path=design))
        sc = answers[name] = res["structuredContent"]
        check(sc.get("partial") is True and sc.get("partial_note") == note, f"{name} says partial: {sc}"[:300])
    last = answers["read_waveforms"]["data"]["x"][-1]
    m = answers["evaluate_meas"]["measurements"][0]
    check(m["ok"] is True and m["from"] == 1e-3 and m["to"] == last and note.endswith(f"{last:.6g}"),
          "a measurement past the stop gives the part measured: " + str(m))
    again = Client(c.binary)
    _, res = again.tool("open_design", {"path": os.path.join(work, "long.raw")})
    _, res = again.tool("get_raw_info", {})
    check(res["structuredContent"].get("partial_note") == note, "a new session reads the same note")
    again.close()


def main():
    binary = sys.argv[1]
    work = tempfile.mkdtemp(prefix="ostrel-mcp-measure-")
    atexit.register(shutil.rmtree, work, True)
    c = Client(binary)
    c.request("initialize", {"protocolVersion": "2025-06-18"})

    design = os.path.join(work, "rc.cir")
    _, res = c.tool("create_design", {"path": design, "text": NETLIST})
    check(not res["isError"], "create_design")
    _, res = c.tool("run_simulation", {})
    sc = res["structuredContent"]["summary"]
    check(not res["isError"], "run_simulation answers")
    ms = by_name(sc.get("measurements", []))
    check(ms.get("gone", {}).get("ok") is False and ms["gone"].get("error") == GONE,
          "the run's measurement over no data failed: " + str(ms.get("gone")))
    check("value" not in ms.get("gone", {}), "a failed measurement has no value")
    check(ms.get("part", {}).get("ok") is True and ms["part"].get("from") == 0.01 and ms["part"].get("to") == 0.02,
          "the run's measurement gives the window measured: " + str(ms.get("part")))
    texts = [d.get("message") for d in sc.get("diagnostics", [])]
    check('measurement "gone" failed: ' + GONE in texts, "the run's diagnostics say why: " + str(texts))
    check('measurement "part" was measured on part of its window: ' + PART in texts,
          "the run's diagnostics say which window was used")

    with open(os.path.join(work, "rc.log"), encoding="utf-8", errors="replace") as f:
        log = f.read()
    check('Measurement "gone" FAIL\'ed' in log, "the log says the measurement failed")
    check("part: MAX(V(out))=" in log and "FROM 0.01 TO 0.02" in log, "the log gives the window measured")
    check("WARNING: measurement \"part\" was measured on part of its window: " + PART in log,
          "the log says the window was clipped")
    db = sqlite3.connect(os.path.join(work, "rc.db"))
    rows = dict(db.execute("SELECT m.Name, r.Success FROM Results r JOIN Measurements m ON m.ID = r.ID"))
    db.close()
    check(rows == {"gone": 0, "part": 1}, "the database marks the failure: " + str(rows))

    raw = os.path.join(work, "rc.raw")
    _, res = c.tool("evaluate_meas", {"path": raw, "statements": ["tran x AVG V(out) FROM 30m TO 40m",
                                                                  "tran y AVG V(out) FROM 10m TO 40m"]})
    ms = by_name(res["structuredContent"]["measurements"])
    check(ms["x"]["ok"] is False and ms["x"]["error"] == GONE, "evaluate_meas over no data fails: " + str(ms["x"]))
    check(ms["y"]["ok"] is True and ms["y"]["to"] == 0.02, "evaluate_meas gives the window measured")
    check('Measurement "x" FAIL\'ed' in res["structuredContent"]["log"], "evaluate_meas's log says it failed")

    reads_outside(c, raw)
    stopped_run(c, work)
    check(c.close() == 0, "ostrel mcp ends with 0 at end of input")
    print(f"{mcp_client.passed} passed, {mcp_client.failed} failed")
    return 0 if mcp_client.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Drives `ostrel mcp` over standard input and output as an agent that makes
mistakes would: a document's text replaced by another kind's, a design saved
under another kind's name, faulty arguments of every sort, and questions
whose whole answer would be too large to send."""
import atexit
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mcp_client  # noqa: E402  (the client, the schematic and the check counters)

check = mcp_client.check
NETLIST = "* x\nV1 a 0 1\nR1 a 0 1k\n.op\n.end\n"
SYMBOL = "Version 4\nSymbolType CELL\nLINE Normal 0 0 32 0\nPIN 0 0 NONE 0\nPINATTR PinName a\n"
AS_SYMBOL = ('expected {}, got the records of a symbol ("SymbolType CELL" on line 2); a symbol belongs in a .asy '
             'file of its own')


def call(c, name, args):
    """The reply of one tool call: its result, or its protocol error."""
    _, reply = c.request("tools/call", {"name": name, "arguments": args})
    return reply


def error_text(result):
    return mcp_client.json.loads(result["content"][0]["text"]).get("error", "")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def kinds_are_kept(c, work):
    design = os.path.join(work, "inv.asc")
    _, res = c.tool("create_design", {"path": design, "text": mcp_client.SCHEMATIC})
    check(not res["isError"], "create_design of the schematic")
    before = read(design)
    refused = [
        (NETLIST, 'not a schematic: expected .asc text beginning with a "Version" line, got "* x" on line 1'),
        ("Version 4\nV1 a 0 1\nR1 a 0 1k\n",
         'not a schematic: expected .asc records after the "Version" line, got none ("V1 a 0 1" on line 2 is no '
         'record)'),
        ("\n\n", 'not a schematic: expected .asc text beginning with a "Version" line, got an empty text'),
        (SYMBOL, "not a schematic: " + AS_SYMBOL.format(".asc records")),
        ("Version 4\n", 'not a schematic: expected .asc records after the "Version" line, got none; '),
        ("Version 4\nSHEET 1 880 680\n",
         'not a schematic: expected .asc records after the "Version" line, got its SHEET line alone; '),
    ]
    for text, message in refused:
        for name, args in [("set_design_content", {"text": text}),
                           ("edit_schematic", {"operations": [{"op": "set_text", "text": text}]})]:
            r = call(c, name, args)["result"]
            got = error_text(r) if name == "set_design_content" else r["structuredContent"]["error"]
            check(r["isError"] and message in got, f"{name} refuses {text!r}: {got}")
            check(read(design) == before, f"{name} of {text!r} leaves the file as it was")
    r = call(c, "undo", {})["result"]
    check(r["isError"] and error_text(r) == "nothing to undo", "a refused text leaves nothing to undo")
    r = call(c, "get_netlist", {})["result"]
    check("R1 out N001 1k" in r["structuredContent"]["text"], "the schematic still netlists")
    r = call(c, "set_design_content", {"text": mcp_client.SCHEMATIC + "TEXT 0 200 Left 2 !.op\n"})["result"]
    check(not r["isError"] and r["structuredContent"]["status"] == "ok", "a schematic text is taken")

    for name, text, message in [("made.asc", NETLIST, "not a schematic: expected .asc text beginning"),
                                ("made.cir", mcp_client.SCHEMATIC, "not a netlist: expected SPICE netlist text"),
                                ("sym.asc", SYMBOL, "not a schematic: " + AS_SYMBOL.format(".asc records")),
                                ("sym.cir", SYMBOL, "not a netlist: " + AS_SYMBOL.format("SPICE netlist text"))]:
        r = call(c, "create_design", {"path": os.path.join(work, name), "text": text})["result"]
        check(r["isError"] and error_text(r).startswith(message), f"create_design {name}: " + error_text(r))
        check(not os.path.exists(os.path.join(work, name)), f"nothing is written at {name}")

    cir = os.path.join(work, "net.cir")
    _, res = c.tool("create_design", {"path": cir, "text": NETLIST})
    r = call(c, "set_design_content", {"path": cir, "text": mcp_client.SCHEMATIC})["result"]
    check(r["isError"] and error_text(r).startswith(
        'not a netlist: expected SPICE netlist text, got the records of a schematic ("Version 4" on line 1)'),
        "a netlist refuses a schematic's text: " + error_text(r))
    check(read(cir) == NETLIST.encode(), "the netlist file is as it was")
    r = call(c, "set_design_content", {"path": cir, "text": SYMBOL})["result"]
    check(r["isError"] and error_text(r) == "not a netlist: " + AS_SYMBOL.format("SPICE netlist text"),
          "a netlist refuses a symbol's text: " + error_text(r))
    check(read(cir) == NETLIST.encode(), "the netlist file is still as it was")

    # Files of one kind under another's name are not opened as that kind.
    for name, text, why in [("netlist.asc", NETLIST, 'its first line is not a "Version" line'),
                            ("symbol.asc", SYMBOL, "it holds a symbol's records (SymbolType, PIN) from line 2")]:
        path = os.path.join(work, name)
        with open(path, "w") as f:
            f.write(text)
        r = call(c, "open_design", {"path": path})["result"]
        check(r["isError"] and error_text(r) == path + ": is not a schematic (" + why +
              '): expected an LTspice schematic beginning with a "Version" line', f"open_design {name}: " + error_text(r))
        check(read(path) == text.encode(), f"{name} is left as it was")

    netlist_exts = ".sp, .spice, .cir, .net, .spi, .ckt, .lib, .sub, .inc, .mod"
    saves = [
        (design, "inv4.txt", "cannot save a schematic as {}: a schematic is saved under .asc; get_netlist gives its "
                             "netlist text"),
        (design, "inv4.cir", "cannot save a schematic as {}: a schematic is saved under .asc; get_netlist gives its "
                             "netlist text"),
        (design, "inv4.plt", None), (design, "inv4.asy", None),
        (cir, "net2.asc", "cannot save a netlist as {}: a netlist is saved under " + netlist_exts),
        (cir, "net2.txt", "cannot save a netlist as {}: a netlist is saved under " + netlist_exts),
    ]
    for doc, name, message in saves:
        target = os.path.join(work, name)
        r = call(c, "save_design", {"path": doc, "save_as": target})["result"]
        if message is None:
            check(r["isError"] and error_text(r).startswith("cannot save a schematic as " + target + ": "),
                  f"save_as {name} is refused: " + error_text(r))
        else:
            check(r["isError"] and error_text(r) == message.format(target), f"save_as {name}: " + error_text(r))
        check(not os.path.exists(target), f"nothing is written at {name}")
    for doc, name in [(design, "inv4.ASC"), (cir, "net2.sp")]:
        r = call(c, "save_design", {"path": doc, "save_as": os.path.join(work, name)})["result"]
        check(not r["isError"], f"save_as {name} keeps the kind")


def argument_faults(c, work):
    design = os.path.join(work, "faults.asc")
    c.tool("create_design", {"path": design, "text": mcp_client.SCHEMATIC})
    good = [{"op": "rotate", "target": {"kind": "instance", "name": "R1"}}] * 3
    wire = {"op": "add_wire", "a": {"x": 0, "y": 0}, "b": {"x": 16, "y": 0}}
    faults = [
        ("edit_schematic", {"operations": good + [dict(wire, b={"x": 16})]},
         "operation 3 (add_wire): missing field 'b.y'"),
        ("edit_schematic", {"operations": [{"op": "rotat", "target": {"kind": "instance", "name": "R1"}}]},
         "operation 0: unknown op 'rotat' (did you mean rotate?)"),
        ("edit_schematic", {"operations": [{"target": {"kind": "instance", "name": "R1"}}]},
         "operation 0: missing field 'op'"),
        ("edit_schematic", {"operations": [{"op": "delete", "target": {"kind": "instanc", "name": "R1"}}]},
         "operation 0 (delete): unknown kind 'instanc' in 'target' (did you mean instance?)"),
        ("edit_schematic", {"operations": [dict(wire, b={"x": 16, "y": 99999999999})]},
         "operation 0 (add_wire): 'b.y' must be at most 2147483647 (got the number 99999999999)"),
        ("edit_schematic", {"operations": [{"op": "replace_text", "find": "a", "replace": "b", "count": -1}]},
         "operation 0 (replace_text): 'count' must be at least 0 (got the number -1)"),
        ("edit_schematic", {}, "missing argument 'operations'"),
        ("search_symbols", {"limit": 3}, "missing argument 'query'"),
        ("search_symbols", {"query": "res", "limit": -2}, "'limit' must be at least 0 (got the number -2)"),
        ("read_waveforms", {"signals": ["V(out)"], "max_points": -3},
         "'max_points' must be at least 2 (got the number -3)"),
        ("read_waveforms", {"signals": ["V(out)"], "max_points": 1},
         "'max_points' must be at least 2 (got the number 1)"),
        ("read_waveforms", {"signals": ["V(out)"], "max_values": 0},
         "'max_values' must be a positive integer, or -1 for unlimited"),
        ("read_waveforms", {"signals": ["V(out)"], "steps": [-1]}, "'steps' item 0 must be at least 0 (got the number -1)"),
        ("read_waveforms", {"signals": ["V(out)"], "x_min": 2, "x_max": 1},
         "x_min and x_max must be finite with x_min <= x_max"),
        ("plot_waveforms", {"signals": ["V(out)"], "width": 100000},
         "'width' must be at most 4096 (got the number 100000)"),
        ("plot_waveforms", {"signals": ["V(out)"], "width": -5}, "'width' must be at least 160 (got the number -5)"),
        ("plot_waveforms", {"signals": ["V(out)"], "complex_part": "Phase"},
         "'complex_part' must be one of db, mag, phase, real, imag (got the string \"Phase\")"),
        ("get_operating_point", {"max_values": -2}, "'max_values' must be a positive integer, or -1 for unlimited"),
        ("run_simulation", {"timeout_s": -1}, "'timeout_s' must be greater than 0 (got the number -1)"),
        ("get_simulation_status", {"job": -1}, "'job' must be at least 0 (got the number -1)"),
        ("get_symbol", {}, "missing argument 'name'"),
        ("save_design", {"save_as": "rel.asc"}, "'save_as' must be an absolute path"),
        ("edit_schematic", {"operations": good + [{"op": "place_symbol", "symbol": "res", "at": {"x": 0, "y": 0},
                                                   "orientation": "R45"}]},
         "operation 3 (place_symbol): 'orientation' must be one of R0, R90, R180, R270, M0, M90, M180, M270 (got the "
         'string "R45")'),
        ("read_waveforms", {"signals": "V(out)"}, "'signals' must be an array (got the string \"V(out)\")"),
        ("evaluate_meas", {"statements": "tran x MAX V(out)"},
         "'statements' must be an array (got the string \"tran x MAX V(out)\")"),
    ]
    # The agent is handed each fault as the tool's failure, to mend the call;
    # protocol errors are for the tool's name only.
    for name, args, message in faults:
        r = call(c, name, args)
        check("error" not in r and r["result"]["isError"] and error_text(r["result"]) == message, f"{name} {args}: {r}")
    check(read(design) == mcp_client.SCHEMATIC.encode(), "no faulty call changed the design")


def run_hints(c, work):
    """What a run says of a design is something an agent can act on."""
    two = os.path.join(work, "two.cir")
    c.tool("create_design", {"path": two, "text": "* two\nV1 a 0 1\nR1 a 0 1k\n.op\n.tran 1m\n.end\n"})
    _, res = c.tool("run_simulation", {"path": two})
    texts = [d["message"] for d in res["structuredContent"]["summary"]["diagnostics"]]
    check("More than one analysis specified; keep one, deleting the others or making them comments (ostrel run "
          "--analysis picks one, for example --analysis .ac)." in texts, "two analyses: " + str(texts))
    stepped = os.path.join(work, "stepped.cir")
    c.tool("create_design", {"path": stepped, "text": "* stepped\nV1 a 0 {v}\nR1 a 0 1k\n.step param v list 1 2 3\n"
                                                      ".tran 1m\n.meas tran x FIND V(a) AT 5m\n.end\n"})
    _, res = c.tool("run_simulation", {"path": stepped})
    texts = [d["message"] for d in res["structuredContent"]["summary"]["diagnostics"]]
    check('measurement "x" failed in 3 of 3 steps (1, 2, 3): AT outside the data' in texts,
          "steps are counted from 1: " + str(texts))


def bounded_answers(c, work):
    n = 60001
    big = os.path.join(work, "ladder.cir")
    with open(big, "w") as f:
        f.write("* ladder\nV1 n0 0 1\n")
        f.writelines(f"R{i} n{i - 1} n{i if i < n else 0} 1\n" for i in range(1, n + 1))
        f.write(".op\n.end\n")
    c.tool("open_design", {"path": big})
    _, res = c.tool("run_simulation", {})
    check(not res["isError"], "the ladder runs")
    r = call(c, "get_operating_point", {})["result"]
    check(r["isError"] and error_text(r) == (
        "the operating point holds 120003 values (120003 per step x 1 step(s)) but max_values is 10000; name the "
        "values wanted in 'signals' (e.g. 'V(out)', 'I(R1)'), or raise 'max_values' (-1 for unlimited)"),
        "get_operating_point refuses the whole: " + error_text(r))
    r = call(c, "get_operating_point", {"signals": ["n5", "I(R7)", "V(nothing)"]})["result"]
    values = r["structuredContent"]["steps"][0]["values"]
    check([v["name"] for v in values] == ["V(n5)", "I(R7)"], "the values asked for: " + str(values))
    check(r["structuredContent"]["unknown_signals"] == ["V(nothing)"], "names not there are listed")
    r = call(c, "get_operating_point", {"max_values": -1})["result"]
    check(r["isError"] and error_text(r).startswith("the answer would be ")
          and "more than the 1048576 an answer may hold; name fewer values in 'signals'" in error_text(r),
          "an unlimited read is still bounded: " + error_text(r)[:200])

    listings = [("get_raw_info", "signals", {}, 1000, 120002),
                ("get_raw_info", "signals", {"filter": "v(N5999", "limit": 5}, 5, 120002),
                ("get_connectivity", "nets", {}, 1000, 60002),
                ("get_connectivity", "nets", {"filter": "n77"}, 111, 60002)]
    for tool, key, args, shown, total in listings:
        sc = call(c, tool, args)["result"]["structuredContent"]
        check(len(sc[key]) == shown and sc["n_" + key] == total and sc[key + "_omitted"] == total - shown,
              f"{tool} {args} lists {shown} of {total}: {len(sc[key])}, {sc.get('n_' + key)}")
        if "filter" in args:
            check(all(args["filter"].lower() in e["name"].lower() for e in sc[key]), f"{tool} filters by name")

    in_parts = "read the text in parts with 'from_line' and 'lines'"
    for tool in ["get_design_content", "get_netlist"]:
        r = call(c, tool, {})["result"]
        check(r["isError"] and error_text(r).startswith("the answer would be ") and in_parts in error_text(r),
              f"{tool}: " + error_text(r)[:200])
        sc = call(c, tool, {"from_line": 2, "lines": 2})["result"]["structuredContent"]
        check(sc["text"] == "V1 n0 0 1\nR1 n0 n1 1\n" and sc["from_line"] == 2 and sc["n_lines"] == n + 4,
              f"{tool} reads a part: " + str(sc)[:200])
        sc = call(c, tool, {"from_line": n + 4})["result"]["structuredContent"]
        check(sc["text"] == ".end\n", f"{tool} reads to the end: " + str(sc)[:200])
        sc = call(c, tool, {"from_line": n + 4, "lines": 2**64 - 1})["result"]["structuredContent"]
        check(sc["text"] == ".end\n", f"{tool} reads as many lines as there are: " + str(sc)[:200])
    r = call(c, "read_waveforms", {"signals": ["nothing"]})["result"]
    check(r["isError"] and len(error_text(r)) < 1000 and error_text(r).endswith(
        "(120002 in all)"), "the names offered are a few: " + error_text(r)[-200:])


def bounded_steps(c, work):
    """A run of twenty thousand steps is described a part at a time, and its
    log read in parts."""
    design = os.path.join(work, "steps.cir")
    c.tool("create_design", {"path": design,
                             "text": "* steps\nV1 a 0 {p}\nR1 a 0 1k\n.step param p 1 20000 1\n.op\n.end\n"})
    _, res = c.tool("run_simulation", {})
    check(not res["isError"], "the stepped run runs")
    r = call(c, "get_raw_info", {})["result"]
    sc = r["structuredContent"]
    check(not r["isError"] and sc["n_steps"] == 20000 and len(sc["steps"]) == 1000 and sc["steps_omitted"] == 19000
          and sc["steps"][0]["index"] == 0, "get_raw_info lists the first 1000 steps: " + str(sc)[:300])
    sc = call(c, "get_raw_info", {"steps": [19999, 7], "limit": 5})["result"]["structuredContent"]
    check([s["index"] for s in sc["steps"]] == [19999, 7] and sc["steps_omitted"] == 19998,
          "get_raw_info describes the steps named: " + str(sc.get("steps")))
    r = call(c, "get_raw_info", {"steps": [20000]})["result"]
    check(r["isError"] and error_text(r) == "'steps' item 0 is no step (there are 20000)", "a step not there: " + str(r))
    r = call(c, "get_raw_info", {"steps": [0, 20000], "limit": 1})["result"]
    check(r["isError"] and error_text(r) == "'steps' item 1 is no step (there are 20000)",
          "a step not there past the limit: " + str(r))
    r = call(c, "get_log", {})["result"]
    check(r["isError"] and "read the text in parts with 'from_line' and 'lines'" in error_text(r),
          "get_log of a long log says how to read it: " + error_text(r)[:300])
    sc = call(c, "get_log", {"lines": 3})["result"]["structuredContent"]
    check(sc["text"].count("\n") == 3 and sc["from_line"] == 1 and sc["n_lines"] > 20000,
          "get_log reads its first lines: " + str(sc)[:300])


def bounded_lists(c, work):
    # Three included files of 150 faulty lines each.
    for name in "abc":
        with open(os.path.join(work, name + ".lib"), "w") as f:
            f.write("* " + name + "\n" + "".join(f".param p{i} = (\n" for i in range(150)))
    main = os.path.join(work, "main.cir")
    with open(main, "w") as f:
        f.write("* main\n.include a.lib\n.include b.lib\n.include c.lib\nV1 a 0 1\nR1 a 0 1k\n.op\n.end\n")
    c.tool("open_design", {"path": main})
    diags = call(c, "get_diagnostics", {})["result"]["structuredContent"]["check"]
    check(len(diags) == 201 and diags[-1] == {"severity": "warning", "code": "too-many",
                                              "message": "... and 305 more diagnostics"},
          f"diagnostics past 200 are one warning that counts them: {len(diags)} " + str(diags[-1:]))
    sheet = os.path.join(work, "lists.asc")
    c.tool("create_design", {"path": sheet, "text": mcp_client.SCHEMATIC})
    sc = call(c, "list_schematic_items", {"filter": "r1 res"})["result"]["structuredContent"]
    check([i["index"] for i in sc["items"]] == [6] and sc["n_items"] == 8 and sc["items_omitted"] == 7,
          "list_schematic_items filters by summary: " + str(sc["items"]))

    for _ in range(3):
        c.tool("edit_schematic", {"operations": [{"op": "rotate", "target": {"kind": "instance", "name": "R1"}}]})
    whole = call(c, "get_operation_log", {})["result"]["structuredContent"]["log"]
    sc = call(c, "get_operation_log", {"limit": 2})["result"]["structuredContent"]
    check(len(whole) > 2 and sc["log"] == whole[-2:] and sc["n_log"] == len(whole)
          and sc["log_omitted"] == len(whole) - 2, "get_operation_log keeps the newest entries")

    meas = os.path.join(work, "meas.cir")
    with open(meas, "w") as f:
        f.write("* many\nV1 a 0 1\nR1 a 0 1k\n.op\n" + "".join(f".meas op m{i} FIND V(a)\n" for i in range(600)))
    c.tool("open_design", {"path": meas})
    for name in ["run_simulation", "get_simulation_status"]:
        sc = call(c, name, {"path": meas})["result"]["structuredContent"]
        summary = sc["summary"] if "summary" in sc else sc["job"]["summary"]
        check(len(summary["measurements"]) == 500 and summary["n_measurements"] == 600
              and summary["measurements_omitted"] == 100, f"{name} shows 500 of 600 measurements")


def main():
    binary = sys.argv[1]
    work = tempfile.mkdtemp(prefix="ostrel-agent-rules-")
    atexit.register(shutil.rmtree, work, True)
    c = mcp_client.Client(binary)
    kinds_are_kept(c, work)
    argument_faults(c, work)
    run_hints(c, work)
    bounded_answers(c, work)
    bounded_steps(c, work)
    bounded_lists(c, work)
    check(c.close() == 0, "ostrel mcp ends with 0 at end of input")
    print(f"{mcp_client.passed} passed, {mcp_client.failed} failed")
    return 0 if mcp_client.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

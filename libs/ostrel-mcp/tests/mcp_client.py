#!/usr/bin/env python3
"""Drives `ostrel mcp` as an agent would: over its standard input and output,
one JSON value per line, through create, edit, run and read."""
import atexit
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile

SCHEMATIC = """Version 4
SHEET 1 880 680
WIRE 0 16 80 16
WIRE 160 16 208 16
FLAG 0 96 0
FLAG 160 80 0
FLAG 208 16 out
SYMBOL voltage 0 0 R0
SYMATTR InstName V1
SYMATTR Value PULSE(0 1 0 1u 1u 5m 10m)
SYMBOL res 176 0 R90
SYMATTR InstName R1
SYMATTR Value 1k
SYMBOL cap 144 16 R0
SYMATTR InstName C1
SYMATTR Value 1u
"""

passed = 0
failed = 0


def check(cond, what):
    global passed, failed
    if cond:
        passed += 1
    else:
        failed += 1
        print("FAIL:", what, file=sys.stderr)


class Client:
    def __init__(self, binary):
        self.binary = binary
        self.proc = subprocess.Popen([binary, "mcp", "--headless"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        self.next_id = 1

    def send_line(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def read(self):
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("server closed its output")
        return json.loads(line)

    def request(self, method, params=None):
        """Sends one request; gives (notifications seen before the reply, reply)."""
        rid = self.next_id
        self.next_id += 1
        msg = {"jsonrpc": "2.0", "id": rid, "method": method}
        if params is not None:
            msg["params"] = params
        self.send_line(json.dumps(msg))
        notes = []
        while True:
            m = self.read()
            if m.get("id") == rid and "method" not in m:
                return notes, m
            notes.append(m)

    def tool(self, name, args, meta=None):
        params = {"name": name, "arguments": args}
        if meta is not None:
            params["_meta"] = meta
        notes, reply = self.request("tools/call", params)
        return notes, reply["result"]

    def close(self):
        self.proc.stdin.close()
        return self.proc.wait(timeout=30)


def main():
    binary = sys.argv[1]
    work = tempfile.mkdtemp(prefix="ostrel-mcp-client-")
    atexit.register(shutil.rmtree, work, True)
    c = Client(binary)

    _, r = c.request("ping")
    check(r["result"] == {}, "ping answers {}")
    _, r = c.request("initialize", {"protocolVersion": "2024-11-05"})
    check(r["result"]["protocolVersion"] == "2024-11-05", "initialize echoes 2024-11-05")
    _, r = c.request("initialize", {"protocolVersion": "1999-01-01"})
    check(r["result"]["protocolVersion"] == "2025-06-18", "initialize answers others with the newest")
    _, r = c.request("tools/list")
    check(len(r["result"]["tools"]) == 32, "32 tools")

    c.send_line("{")
    r = c.read()
    check(r["error"]["code"] == -32700 and r["id"] is None, "a broken line gets -32700")
    check(r["error"]["message"] == "parse error: EOF while parsing an object at line 1 column 1", "parse text")

    c.send_line(json.dumps([{"jsonrpc": "2.0", "id": 100, "method": "ping"},
                            {"jsonrpc": "2.0", "method": "notifications/initialized"},
                            {"jsonrpc": "2.0", "id": 101, "method": "no/such"}]))
    r = c.read()
    check(isinstance(r, list) and len(r) == 2, "batch gives one array of two replies")
    check(r[1]["error"]["code"] == -32601, "unknown method in a batch")

    _, r = c.request("resources/list")
    res = r["result"]["resources"]
    check(len(res) == 12 and res[0]["uri"] == "ostrel-doc:///architecture"
          and res[-1]["uri"] == "ostrel-doc:///asc-format", "twelve reference documents in order")
    check(all(x["mimeType"] == "text/markdown" for x in res), "documents are markdown")
    _, r = c.request("resources/read", {"uri": "ostrel-doc:///models"})
    item = r["result"]["contents"][0]
    check(item["uri"] == "ostrel-doc:///models" and item["text"].startswith("# "), "a document is read")
    _, r = c.request("resources/read", {"uri": "ostrel-doc:///Models"})
    check(r["error"]["code"] == -32602 and r["error"]["message"] == "resource not found: ostrel-doc:///Models",
          "a wrong-case name is not found")

    design = os.path.join(work, "rc.asc")
    _, res = c.tool("create_design", {"path": design, "text": SCHEMATIC})
    check(not res["isError"] and res["structuredContent"]["status"] == "ok", "create_design")

    ops = [
        {"op": "add_text", "at": {"x": 0, "y": 152}, "text": ".tran 0 0.5 0 2u"},
        {"op": "delete", "target": {"kind": "instance", "name": "R99"}},
        {"op": "add_text", "at": {"x": 0, "y": 184}, "text": ".meas tran vmax MAX V(out)"},
    ]
    _, res = c.tool("edit_schematic", {"operations": ops})
    sc = res["structuredContent"]
    check(res["isError"], "a failing edit is flagged as an error")
    check(sc["applied"] == 0 and sc["effects"] == [], "a batch with a failing edit applies nothing")
    check(str(sc["error"]).startswith("operation 1 ("), "the error names the failing operation")
    check(sc["saved"] is None, "nothing is saved")
    with open(design) as f:
        check(".tran" not in f.read(), "the file on disk is untouched")
    del ops[1]
    _, res = c.tool("edit_schematic", {"operations": ops})
    check(not res["isError"] and res["structuredContent"]["applied"] == 2, "the batch without it applies whole")

    notes, res = c.tool("run_simulation", {}, meta={"progressToken": "run-1"})
    check(not res["isError"] and res["structuredContent"]["result"] is True, "run_simulation succeeds")
    progress = [n for n in notes if n.get("method") == "notifications/progress"]
    check(len(progress) >= 1, "progress notifications arrive before the reply")
    check(all(n["params"]["progressToken"] == "run-1" and n["params"]["total"] == 100 for n in progress),
          "notifications carry the token")

    _, res = c.tool("get_raw_info", {})
    names = [s["name"] for s in res["structuredContent"]["signals"]]
    check("V(out)" in names, "results list V(out)")

    _, res = c.tool("read_waveforms", {"signals": ["V(out)"], "max_points": 50})
    data = res["structuredContent"]["data"]
    check(len(data["x"]) > 0 and len(data["V(out)"]) == len(data["x"]), "waveform samples come back")
    check(max(data["V(out)"]) > 0.9, "the capacitor charges towards 1 V")

    _, res = c.tool("plot_waveforms", {"signals": ["V(out)"], "width": 400, "height": 300})
    check(not res["isError"] and len(res["content"]) == 2, "plot gives two content items")
    image = res["content"][0]
    check(image["type"] == "image" and image["mimeType"] == "image/png", "plot image item")
    check(base64.b64decode(image["data"])[:8] == b"\x89PNG\r\n\x1a\n", "plot is a PNG")
    check("structuredContent" not in res, "plot has no structured content")

    # The tools' own example symbol is in the program's library, and the
    # search puts the name asked for first.
    amp = os.path.join(work, "amp.asc")
    _, res = c.tool("create_design", {"path": amp, "text": "Version 4\nSHEET 1 880 680\n"})
    check(not res["isError"], "create_design of an empty sheet")
    ops = [{"op": "place_symbol", "symbol": "OpAmps\\\\opamp2", "at": {"x": 0, "y": 0}}]
    _, res = c.tool("edit_schematic", {"operations": ops})
    check(not res["isError"] and res["structuredContent"]["applied"] == 1, "place_symbol OpAmps\\\\opamp2")
    _, res = c.tool("search_symbols", {"query": "opamp"})
    found = [s["name"] for s in res["structuredContent"]["symbols"]] if not res["isError"] else []
    check(found[:2] == ["OpAmps\\\\opamp", "OpAmps\\\\opamp2"], "opamp, then opamp2: " + str(found[:3]))
    # One form of a library name everywhere: the one a schematic's SYMBOL
    # record holds, two backslashes, whatever separators were given.
    _, res = c.tool("get_symbol", {"name": "OpAmps/opamp2"})
    check(res["structuredContent"]["name"] == "OpAmps\\\\opamp2", "get_symbol names it so: " + str(res)[:200])
    ops = [{"op": "place_symbol", "symbol": given, "at": {"x": 96 * i, "y": 0}}
           for i, given in enumerate(["OpAmps/opamp2", "OpAmps\\opamp2", found[1]])]
    _, res = c.tool("edit_schematic", {"operations": ops})
    with open(amp) as f:
        symbols = [line.split()[1] for line in f if line.startswith("SYMBOL ")]
    check(symbols == ["OpAmps\\\\opamp2"] * 4, "every placing writes the library's name: " + str(symbols))

    check(c.close() == 0, "ostrel mcp ends with 0 at end of input")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

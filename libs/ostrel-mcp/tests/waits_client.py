#!/usr/bin/env python3
"""Drives `ostrel mcp` and `ostrel serve` with raw JSON-RPC lines while a run
is waited for, as the official client libraries do: a ping and the job tools
are answered at once, a cancelled request stops its run and gets no reply,
the end of input or a SIGTERM ends the program within a second leaving no
temporary file, and two agents on one daemon keep their own active design."""
import atexit
import glob
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mcp_client  # noqa: E402  (the check counters)

check = mcp_client.check


def long_netlist():
    """A run of many seconds that writes little: a long RC ladder, one node saved."""
    n = 20000
    return ("* long\nV1 n0 0 SIN(0 1 1k)\n" + "".join(f"R{i} n{i - 1} n{i} 1\nC{i} n{i} 0 1n\n" for i in range(1, n + 1))
            + ".save V(n1)\n.tran 0 1 0 1u\n.end\n")


class Lines:
    """Raw lines to and from a server, with a time limit on every read."""

    def __init__(self, write, fd):
        self.write = write
        self.fd = fd
        self.buf = b""

    def send(self, obj):
        self.write((json.dumps(obj) + "\n").encode())

    def read(self, seconds=30):
        end = time.time() + seconds
        while b"\n" not in self.buf:
            left = end - time.time()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return None
            chunk = os.read(self.fd, 65536)
            if not chunk:
                return None
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return json.loads(line)

    def until(self, rid, seconds=30):
        """The reply to `rid`, and every line read before it."""
        seen = []
        end = time.time() + seconds
        while time.time() < end:
            m = self.read(end - time.time())
            if m is None:
                break
            if m.get("id") == rid and "method" not in m:
                return m, seen
            seen.append(m)
        return None, seen


def call(rid, name, args):
    return {"jsonrpc": "2.0", "id": rid, "method": "tools/call", "params": {"name": name, "arguments": args}}


def structured(reply):
    return reply["result"]["structuredContent"]


def leftovers(folder):
    return sorted(os.path.basename(p) for p in glob.glob(os.path.join(folder, "*"))
                  if re.search(r"\.tmp$|\.lock$|\.kept$", p))


def mcp(binary):
    proc = subprocess.Popen([binary, "mcp", "--headless"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def write(data):
        proc.stdin.write(data)
        proc.stdin.flush()

    return proc, Lines(write, proc.stdout.fileno())


def start_long_run(c, design, rid):
    """A waited run of the long design (request rid + 2), with an earlier
    run's results in place."""
    with open(design, "w") as f:
        f.write("* short\nV1 n0 0 1\nR1 n0 n1 1\nC1 n1 0 1n\n.tran 0 1u\n.end\n")
    c.send(call(rid, "run_simulation", {"path": design}))
    r, _ = c.until(rid)
    check(r is not None and structured(r)["result"] is True, "a short run first: " + str(r)[:300])
    c.send(call(rid + 1, "set_design_content", {"path": design, "text": long_netlist()}))
    c.until(rid + 1)
    c.send(call(rid + 2, "run_simulation", {"path": design}))
    time.sleep(1.0)


def answered_at_once(binary, work):
    proc, c = mcp(binary)
    design = os.path.join(work, "cancel.cir")
    try:
        start_long_run(c, design, 1)
        start = time.time()
        c.send({"jsonrpc": "2.0", "id": 50, "method": "ping"})
        r, seen = c.until(50, 5)
        check(r == {"jsonrpc": "2.0", "id": 50, "result": {}} and time.time() - start < 1.0,
              "a ping is answered within a second during a waited run: %s after %.2f s" % (r, time.time() - start))
        c.send(call(51, "get_simulation_status", {"path": design}))
        r, _ = c.until(51, 5)
        check(r is not None and structured(r)["result"] is True and time.time() - start < 2.0,
              "the job's status comes while it is waited for: " + str(r)[:300])
        job = structured(r)["job"]["id"]

        # The client gives up on the run: its job stops and no reply comes.
        c.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 3, "reason": "stop"}})
        c.send({"jsonrpc": "2.0", "id": 52, "method": "ping"})
        r, seen = c.until(52, 5)
        check(r is not None and not any(m.get("id") == 3 for m in seen), "no reply for the cancelled request")
        state = None
        end = time.time() + 5
        while time.time() < end:
            c.send(call(53, "get_simulation_status", {"job": job}))
            r, seen = c.until(53, 5)
            check(not any(m.get("id") == 3 for m in seen), "still no reply for the cancelled request")
            state = structured(r)["job"]
            if state["state"] != "running":
                break
            time.sleep(0.1)
        check(state["state"] == "finished" and state["summary"]["status"] != "ok" and time.time() - start < 4,
              "the cancelled run's job has stopped: " + json.dumps(state)[:400])
        check(c.read(1.0) is None, "nothing more comes")
        check(leftovers(work) == [], "a stopped run leaves no temporary: %s" % leftovers(work))

        # An argument fault is the tool's failure, for the agent to mend.
        c.send(call(54, "read_waveforms", {"path": design, "signals": "V(n1)"}))
        r, _ = c.until(54, 10)
        check("error" not in r and r["result"]["isError"] and json.loads(r["result"]["content"][0]["text"]) ==
              {"error": "'signals' must be an array (got the string \"V(n1)\")"}, "an argument fault: " + str(r))
        c.send({"jsonrpc": "2.0", "id": 55, "method": "tools/call",
                "params": {"name": "read_waveforms", "arguments": {"path": design, "signals": ["V(n1)"]},
                           "_meta": {"progressToken": 1e400}}})
        proc.stdin.write(b'{"jsonrpc":"2.0","id":56,"method":"tools/call","params":{"name":"list_designs",'
                         b'"arguments":{"filter":"a","filter":"b"}}}\n{"jsonrpc":"2.0","id":57,"method":"ping",'
                         b'"params":{"x":1e309}}\n')
        proc.stdin.flush()
        r, _ = c.until(56, 10)
        check(r["result"]["isError"] and "repeated key 'filter'" in r["result"]["content"][0]["text"],
              "a repeated key is named: " + str(r))
        r, _ = c.until(57, 10)
        check(r["error"]["code"] == -32600 and "1e309" in r["error"]["message"], "1e309 with its id: " + str(r))
    finally:
        proc.kill()
        proc.wait()


def ends_within_a_second(binary, work, how):
    """The input ends (or a SIGTERM comes) while a run is waited for."""
    folder = os.path.join(work, how)
    os.makedirs(folder)
    proc, c = mcp(binary)
    design = os.path.join(folder, "end.cir")
    try:
        start_long_run(c, design, 1)
        check(any(p.endswith(".tmp") or p.endswith(".lock") for p in os.listdir(folder)),
              "the run writes its temporaries: %s" % os.listdir(folder))
        start = time.time()
        if how == "eof":
            proc.stdin.close()
        else:
            proc.send_signal(signal.SIGTERM)
        try:
            code = proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            code = None
        took = time.time() - start
        check(code is not None and took < 1.0, "%s ends the program within a second: %.2f s" % (how, took))
        check(code == (0 if how == "eof" else -signal.SIGTERM), "%s: exit %s" % (how, code))
        check(leftovers(folder) == [], "%s leaves no temporary: %s" % (how, leftovers(folder)))
        r = subprocess.run([binary, "--json", "query", design[:-4] + ".raw"], capture_output=True, text=True,
                           timeout=60)
        check(r.returncode == 0 and json.loads(r.stdout).get("partial") is True,
              "%s: the stopped run is kept, marked partial: %s" % (how, (r.stdout + r.stderr)[:300]))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


class Conn(Lines):
    def __init__(self, path, token):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(path)
        super().__init__(self.sock.sendall, self.sock.fileno())
        self.send({"jsonrpc": "2.0", "id": 0, "method": "session.auth", "params": {"token": token}})
        self.until(0)


def own_active_designs(binary, work):
    sock_path = os.path.join(work, "agents.sock")
    token = "0123456789abcdef0123456789abcdef"
    proc = subprocess.Popen([binary, "serve", "--socket", sock_path, "--token", token], stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL)
    try:
        proc.stderr.readline()
        designs = {}
        for name in ["a", "b"]:
            designs[name] = os.path.join(work, name + ".cir")
            with open(designs[name], "w") as f:
                f.write("* %s\nV1 x 0 1\nR1 x 0 1k\n.op\n.end\n" % name)
        a, b = Conn(sock_path, token), Conn(sock_path, token)
        a.send(call(1, "open_design", {"path": designs["a"]}))
        a.until(1)
        b.send(call(1, "open_design", {"path": designs["b"]}))
        b.until(1)
        for conn, name in [(a, "a"), (b, "b")]:
            conn.send(call(2, "get_active_design", {}))
            r, _ = conn.until(2)
            check(structured(r)["path"] == designs[name], "agent %s acts on its own design: %s" % (name, r))
            conn.send(call(3, "get_design_content", {}))
            r, _ = conn.until(3)
            check(structured(r)["text"].startswith("* " + name), "agent %s reads its own design" % name)
        c = Conn(sock_path, token)
        c.send(call(1, "get_active_design", {}))
        r, _ = c.until(1)
        check(structured(r)["path"] == "", "a new agent has no active design: " + str(r))
    finally:
        proc.terminate()
        proc.wait(timeout=10)


def main():
    binary = sys.argv[1]
    work = tempfile.mkdtemp(prefix="ostrel-waits-")
    atexit.register(shutil.rmtree, work, True)
    answered_at_once(binary, work)
    ends_within_a_second(binary, work, "eof")
    ends_within_a_second(binary, work, "sigterm")
    own_active_designs(binary, work)
    print(f"{mcp_client.passed} passed, {mcp_client.failed} failed")
    sys.exit(1 if mcp_client.failed else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""What strangers and careless agents can do to one `ostrel serve` over
loopback TCP, each case a bounded loop:

    bench/agent_hostile.py BUILD/bin/ostrel [--quick]

  big-lines      six unauthenticated 16 MiB lines at once
  idle           300 idle unauthenticated connections, then the owner
  guessing       wrong tokens as fast as one connection is answered
  slow-design    a design whose check takes long, with another client pinging
  huge-id        a JSON-RPC id of 2**70 comes back as sent

Reports the server's resident memory and CPU time, and whether each case
kept to its bound. Exits non-zero when one did not."""
import argparse
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_load import rss_kib  # noqa: E402



def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Server:
    def __init__(self, binary):
        self.proc = subprocess.Popen([binary, "serve", "--tcp", "127.0.0.1:0"], stdin=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, text=True)
        self.proc.stderr.readline()
        self.port = int(re.match(r"ostrel: listening on port (\d+)", self.proc.stderr.readline()).group(1))
        self.token = open(re.match(r"ostrel: token in (.*)", self.proc.stderr.readline()).group(1)).read().strip()
        self.peak = 0
        self._stop = threading.Event()
        self._watch = threading.Thread(target=self._sample)
        self._watch.start()

    def _sample(self):
        while not self._stop.is_set() and self.proc.poll() is None:
            try:
                self.peak = max(self.peak, rss_kib(self.proc.pid))
            except OSError:
                return
            time.sleep(0.02)

    def connect(self, timeout=30):
        s = socket.create_connection(("127.0.0.1", self.port))
        s.settimeout(timeout)
        return s

    def owner(self):
        """An authenticated connection: (socket, reader)."""
        s = self.connect()
        f = s.makefile("r", encoding="utf-8", newline="\n")
        s.sendall((json.dumps({"jsonrpc": "2.0", "id": 0, "method": "session.auth",
                               "params": {"token": self.token}}) + "\n").encode())
        reply = json.loads(f.readline())
        if "result" not in reply:
            raise RuntimeError("owner refused: %r" % reply)
        return s, f

    def stop(self):
        self._stop.set()
        self._watch.join()
        self.proc.terminate()
        self.proc.wait(timeout=10)


def call(sock, rfile, rid, method, params=None):
    msg = {"jsonrpc": "2.0", "id": rid, "method": method}
    if params is not None:
        msg["params"] = params
    sock.sendall((json.dumps(msg) + "\n").encode())
    while True:
        reply = json.loads(rfile.readline())
        if reply.get("id") == rid:
            return reply


def big_lines(srv, mib):
    line = b'{"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":"' + b"a" * (mib << 20) + b'"}}\n'

    def send():
        s = srv.connect()
        try:
            s.sendall(line)
        except OSError:
            pass  # closed by the server part-way: what is wanted
        s.close()

    threads = [threading.Thread(target=send) for _ in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
    return "peak RSS %d KiB" % srv.peak, srv.peak < 100 * 1024


def idle(srv, count):
    idle_socks = []
    for _ in range(count):
        try:
            idle_socks.append(srv.connect())
        except OSError:
            break
    t0 = time.perf_counter()
    try:
        s, f = srv.owner()
        answered = call(s, f, 1, "ping").get("result") == {}
        s.close()
    except (OSError, RuntimeError, ValueError):
        answered = False
    took = time.perf_counter() - t0
    for s in idle_socks:
        s.close()
    return "%d idle connections; owner answered %s in %.2f s" % (len(idle_socks), answered, took), answered


def guessing(srv, tries):
    t0 = time.perf_counter()
    answered = dropped = 0
    while answered < tries:
        s = srv.connect()
        f = s.makefile("r")
        try:
            for k in range(tries):
                s.sendall((json.dumps({"jsonrpc": "2.0", "id": k, "method": "session.auth",
                                       "params": {"token": "wrong%d" % k}}) + "\n").encode())
                if not f.readline():
                    break
                answered += 1
        except OSError:
            pass
        dropped += 1
        s.close()
    rate = answered / (time.perf_counter() - t0)
    return "%d wrong tokens at %.1f/s, %d connections dropped" % (answered, rate, dropped), rate < 20


def slow_design(srv, work):
    path = os.path.join(work, "explode.cir")
    lines = ["* calls double with each level", ".func f0(x) {x+1}"]
    lines += [".func f%d(x) {f%d(x)+f%d(x)}" % (i, i - 1, i - 1) for i in range(1, 31)]
    lines += [".param p=f30(1)", "V1 a 0 {p}", "R1 a 0 1", ".op", ".end"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    a, af = srv.owner()
    b, bf = srv.owner()
    result = {}

    def agent():
        t0 = time.perf_counter()
        reply = call(a, af, 1, "open_design", {"path": path})
        reply = call(a, af, 2, "get_diagnostics", {"path": path})
        result["check"] = time.perf_counter() - t0
        reply = call(a, af, 3, "run_simulation", {"path": path, "timeout_s": 5})
        result["run"] = time.perf_counter() - t0
        result["reply"] = reply

    t = threading.Thread(target=agent)
    cpu0 = cpu_seconds(srv.proc.pid)
    t.start()
    worst = 0.0
    for k in range(40):
        t0 = time.perf_counter()
        call(b, bf, 100 + k, "ping")
        worst = max(worst, time.perf_counter() - t0)
        time.sleep(0.05)
    t.join(timeout=120)
    cpu = cpu_seconds(srv.proc.pid) - cpu0
    a.close()
    b.close()
    good = worst < 1.0 and result.get("run", 99) < 10 and cpu < 10
    return ("check %.2f s, run %.2f s, server CPU %.1f s, slowest ping of another client %.3f s" %
            (result.get("check", -1), result.get("run", -1), cpu, worst)), good


def huge_id(srv):
    s, f = srv.owner()
    s.sendall(b'{"jsonrpc":"2.0","id":1180591620717411303424,"method":"ping"}\n')
    line = f.readline()
    s.close()
    return "reply %s" % line.strip()[:80], '"id":1180591620717411303424' in line


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--quick", action="store_true", help="smaller loops")
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="ostrel-hostile-")
    cases = [
        ("big-lines", lambda s: big_lines(s, 2 if a.quick else 16)),
        ("idle", lambda s: idle(s, 100 if a.quick else 300)),
        ("guessing", lambda s: guessing(s, 10 if a.quick else 30)),
        ("slow-design", lambda s: slow_design(s, work)),
        ("huge-id", huge_id),
    ]
    failed = 0
    for name, case in cases:
        srv = Server(os.path.abspath(a.binary))
        try:
            text, good = case(srv)
        except (OSError, ValueError, RuntimeError) as e:
            text, good = "failed: %s" % e, False
        alive = srv.proc.poll() is None
        srv.stop()
        good = good and alive
        failed += not good
        print("%-12s %-4s %s%s" % (name, "ok" if good else "FAIL", text, "" if alive else " (server died)"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Load on one `ostrel serve` over loopback TCP: many clients calling at
once for a fixed time, plus one client that never reads its replies.

    bench/agent_load.py BUILD/bin/ostrel [--clients 50] [--seconds 30]

Reports requests answered, lost or mismatched replies, the server's
resident memory over the run, and whether the server still answers. Exits
non-zero when a reply was lost or the server failed."""
import argparse
import json
import re
import socket
import subprocess
import sys
import threading
import time

METHODS = [("ping", None), ("list_designs", None), ("rpc.discover", None), ("tools/list", None),
           ("get_reference_doc", {"name": "overview"}), ("search_symbols", {"query": "res", "limit": 5})]


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def client(port, token, stop, stats, index):
    sock = socket.create_connection(("127.0.0.1", port))
    sock.settimeout(60)
    rfile = sock.makefile("r", encoding="utf-8", newline="\n")
    rid = 0

    def call(method, params):
        nonlocal rid
        rid += 1
        msg = {"jsonrpc": "2.0", "id": rid, "method": method}
        if params is not None:
            msg["params"] = params
        sock.sendall((json.dumps(msg) + "\n").encode())
        line = rfile.readline()
        if not line:
            return None
        return json.loads(line)

    ok = lost = wrong = 0
    latencies = []
    try:
        r = call("session.auth", {"token": token})
        if not r or "result" not in r:
            stats[index] = (0, 1, 0, [])
            return
        k = index
        while not stop.is_set():
            method, params = METHODS[k % len(METHODS)]
            k += 1
            t0 = time.perf_counter()
            r = call(method, params)
            latencies.append(time.perf_counter() - t0)
            if r is None:
                lost += 1
                break
            # A tool may fail (-32000); any other error, or a reply to
            # another request, is a fault.
            failed_tool = r.get("error", {}).get("code") == -32000
            if r.get("id") != rid or ("result" not in r and not failed_tool):
                wrong += 1
            else:
                ok += 1
    except (OSError, ValueError):
        lost += 1
    finally:
        sock.close()
    stats[index] = (ok, lost, wrong, latencies)


def stalled_client(port, token, stop, sent):
    """Asks for large replies and never reads them."""
    sock = socket.create_connection(("127.0.0.1", port))
    sock.sendall((json.dumps({"jsonrpc": "2.0", "id": 0, "method": "session.auth",
                              "params": {"token": token}}) + "\n").encode())
    sock.settimeout(1)
    n = 0
    try:
        while not stop.is_set() and n < 2000:
            n += 1
            sock.sendall((json.dumps({"jsonrpc": "2.0", "id": n, "method": "tools/list"}) + "\n").encode())
    except OSError:
        pass
    sent.append(n)
    stop.wait()
    sock.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--clients", type=int, default=50)
    ap.add_argument("--seconds", type=float, default=30)
    a = ap.parse_args()

    proc = subprocess.Popen([a.binary, "serve", "--tcp", "127.0.0.1:0"], stdin=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    proc.stderr.readline()
    port = int(re.match(r"ostrel: listening on port (\d+)", proc.stderr.readline()).group(1))
    token_path = re.match(r"ostrel: token in (.*)", proc.stderr.readline()).group(1)
    token = open(token_path).read().strip()

    stop = threading.Event()
    stats = [None] * a.clients
    stalled_sent = []
    threads = [threading.Thread(target=stalled_client, args=(port, token, stop, stalled_sent))]
    threads += [threading.Thread(target=client, args=(port, token, stop, stats, i)) for i in range(a.clients)]
    for t in threads:
        t.start()
    start = time.time()
    samples = []
    while time.time() - start < a.seconds:
        time.sleep(1)
        samples.append(rss_kib(proc.pid))
    stop.set()
    for t in threads:
        t.join(timeout=120)

    ok = sum(s[0] for s in stats if s)
    lost = sum(s[1] for s in stats if s) + sum(1 for s in stats if s is None)
    wrong = sum(s[2] for s in stats if s)
    lat = sorted(x for s in stats if s for x in s[3])
    alive = proc.poll() is None
    # The server still answers a fresh client after the load.
    after = None
    if alive:
        sock = socket.create_connection(("127.0.0.1", port))
        sock.settimeout(10)
        f = sock.makefile("r")
        sock.sendall((json.dumps({"jsonrpc": "2.0", "id": 1, "method": "session.auth",
                                  "params": {"token": token}}) + "\n").encode())
        f.readline()
        sock.sendall(b'{"jsonrpc":"2.0","id":2,"method":"ping"}\n')
        after = json.loads(f.readline())
        sock.close()
    proc.terminate()
    proc.wait(timeout=10)

    elapsed = a.seconds
    print("clients %d, %.0f s, one more client never reading (%s requests sent)" %
          (a.clients, elapsed, stalled_sent[0] if stalled_sent else "?"))
    print("replies %d (%.0f/s), lost %d, mismatched %d" % (ok, ok / elapsed, lost, wrong))
    if lat:
        print("latency ms: median %.2f, p99 %.2f, max %.2f" %
              (1000 * lat[len(lat) // 2], 1000 * lat[int(len(lat) * 0.99)], 1000 * lat[-1]))
    third = max(1, len(samples) // 3)
    print("server RSS KiB: first %d, after warm-up %d, last %d, max %d" %
          (samples[0], samples[third], samples[-1], max(samples)))
    print("server alive after load: %s, answers: %s" % (alive, after is not None and after.get("id") == 2))
    good = lost == 0 and wrong == 0 and alive and after is not None
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())

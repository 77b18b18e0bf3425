#!/usr/bin/env python3
"""Agents on the documents open in the Velmora window, through `ostrel mcp`
attached by the discovery folder. Needs a display (run it under
app/gtk/tests/with_display.sh).

    bench/live_agents.py edit BUILD/bin [--sheets 6] [--ops 20] [--edits 10]
        Velmora opens K copies of a gallery sheet; each `edit_schematic` of N
        operations on the first one is timed from the request to its answer.
        Prints the median, lowest and highest time of the edits after a first
        one (which also brings the mirror every sheet).

    bench/live_agents.py stress BUILD/bin [--points 3000000] [--agents 3]
        Velmora opens a sheet per agent and a long transient netlist; one
        agent runs the netlist and the others loop on their sheets (list,
        read, edit, check, undo, job status) until the run ends. The page
        process (WebKit's web process under Velmora) is watched from /proc
        the whole time. Prints per agent the calls answered and failed and
        the slowest answer, the run's outcome, and whether the page process
        stayed the same and alive, with its peak memory; exits non-zero when
        it changed or died or a call failed."""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SHEET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "gallery", "sync_buck_showcase.asc")


class Agent:
    def __init__(self, bin_dir, env):
        self.p = subprocess.Popen([os.path.join(bin_dir, "ostrel"), "mcp"], env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        self.rid = 0
        self.rpc("initialize", {"protocolVersion": "2024-11-05", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}})
        self.send({"jsonrpc": "2.0", "method": "notifications/initialized"})

    def send(self, msg):
        self.p.stdin.write(json.dumps(msg) + "\n")
        self.p.stdin.flush()

    def rpc(self, method, params):
        self.rid += 1
        self.send({"jsonrpc": "2.0", "id": self.rid, "method": method, "params": params})
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("ostrel mcp ended")
            r = json.loads(line)
            if r.get("id") == self.rid:
                return r

    def tool(self, name, args):
        r = self.rpc("tools/call", {"name": name, "arguments": args})
        res = r.get("result") or {}
        return res, bool(res.get("isError") or r.get("error"))

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=30)


class Window:
    """Velmora on the files, in a home of its own, and the agents attached to it."""

    def __init__(self, bin_dir, files):
        self.bin = bin_dir
        self.home = tempfile.mkdtemp(prefix="velmora-bench-")
        dirs = {"HOME": self.home, "XDG_CONFIG_HOME": self.home + "/.config",
                "XDG_DATA_HOME": self.home + "/.local/share", "XDG_RUNTIME_DIR": self.home + "/run",
                "VELMORA_DISCOVERY_DIR": self.home + "/discovery"}
        for d in dirs.values():
            os.makedirs(d, mode=0o700, exist_ok=True)
        self.env = dict(os.environ, **dirs)
        self.files = []
        for name, text in files:
            path = os.path.join(self.home, name)
            with open(path, "w") as f:
                f.write(text)
            self.files.append(path)
        self.app = subprocess.Popen([os.path.join(bin_dir, "Velmora")] + self.files, env=self.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.agents = []
        deadline = time.time() + 120
        while not os.listdir(dirs["VELMORA_DISCOVERY_DIR"]):
            if time.time() > deadline or self.app.poll() is not None:
                self.close()
                sys.exit("Velmora published no discovery record")
            time.sleep(0.1)

    def agent(self):
        a = Agent(self.bin, self.env)
        self.agents.append(a)
        return a

    def wait_shown(self, agent):
        """Until the window lists every file as a design."""
        deadline = time.time() + 300
        while True:
            res, err = agent.tool("list_designs", {})
            if not err and len((res.get("structuredContent") or {}).get("designs", [])) == len(self.files):
                return
            if time.time() > deadline:
                self.close()
                sys.exit("the window did not show its %d documents" % len(self.files))
            time.sleep(0.2)

    def close(self):
        for a in self.agents:
            try:
                a.close()
            except Exception:
                a.p.kill()
        self.app.terminate()
        try:
            self.app.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.app.kill()
        shutil.rmtree(self.home, ignore_errors=True)


def wires(count, y):
    return [{"op": "add_wire", "a": {"x": 16 * i, "y": y}, "b": {"x": 16 * i + 16, "y": y}} for i in range(count)]


def edit(a):
    sheet = open(SHEET).read()
    w = Window(a.bin, [("s%d.asc" % k, sheet) for k in range(a.sheets)])
    try:
        agent = w.agent()
        w.wait_shown(agent)
        times = []
        for e in range(a.edits + 1):
            t0 = time.perf_counter()
            res, err = agent.tool("edit_schematic", {"path": w.files[0], "save": False, "operations": wires(a.ops, 2000 + 32 * e)})
            took = time.perf_counter() - t0
            if err:
                sys.exit("edit failed: %s" % json.dumps(res)[:400])
            if e:
                times.append(took * 1000)
        print("sheets %d, %d operations: median %.1f ms, lowest %.1f ms, highest %.1f ms over %d edits"
              % (a.sheets, a.ops, statistics.median(times), min(times), max(times), len(times)))
    finally:
        w.close()


def children(pid):
    out = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
            out.append(int(name))
    return out


def page_processes(root):
    found = []

    def walk(pid, depth):
        for c in children(pid):
            try:
                with open("/proc/%d/comm" % c) as f:
                    if f.read().strip().startswith("WebKitWebProces"):
                        found.append(c)
            except OSError:
                continue
            if depth < 4:
                walk(c, depth + 1)

    walk(root, 0)
    return found


def proc_state(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
        return stat[stat.rindex(")") + 2]
    except OSError:
        return None


def peak_mb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) // 1024
    except OSError:
        pass
    return 0


def stress(a):
    sheet = open(SHEET).read()
    net = ("* a long transient\nV1 in 0 SINE(0 1 1k)\nR1 in out 1k\nC1 out 0 100n\nR2 out mid 10k\nC2 mid 0 10n\n"
           ".tran 0 %g 0 1u\n.end\n" % (a.points * 1e-6))
    w = Window(a.bin, [("s%d.asc" % k, sheet) for k in range(a.agents)] + [("long.cir", net)])
    failed = False
    try:
        runner = w.agent()
        w.wait_shown(runner)
        pages = page_processes(w.app.pid)
        if not pages:
            sys.exit("no page process under Velmora")
        page = pages[0]
        print("page process %d under Velmora %d" % (page, w.app.pid))
        loopers = [w.agent() for _ in range(a.agents)]
        stop = threading.Event()
        stats = [{"answered": 0, "errors": 0, "slowest": 0.0, "last_error": ""} for _ in loopers]
        watch = {"changed": False, "dead": False, "peak": 0, "looks": 0}

        def loop(i):
            ag, st, path = loopers[i], stats[i], w.files[i]
            n = 0
            while not stop.is_set():
                n += 1
                for name, args in (("list_designs", {}), ("get_design_content", {"path": path}),
                                   ("edit_schematic", {"path": path, "save": False, "operations": wires(5, 3000 + 32 * n)}),
                                   ("get_diagnostics", {"path": path}), ("undo", {"path": path, "save": False}),
                                   ("get_simulation_status", {})):
                    t0 = time.perf_counter()
                    try:
                        res, err = ag.tool(name, args)
                    except RuntimeError as e:
                        st["errors"] += 1
                        st["last_error"] = str(e)
                        return
                    st["slowest"] = max(st["slowest"], time.perf_counter() - t0)
                    if err:
                        st["errors"] += 1
                        st["last_error"] = "%s: %s" % (name, json.dumps(res)[:200])
                    else:
                        st["answered"] += 1

        def watcher():
            while not stop.is_set():
                if page_processes(w.app.pid) != [page]:
                    watch["changed"] = True
                if proc_state(page) in (None, "Z"):
                    watch["dead"] = True
                watch["peak"] = max(watch["peak"], peak_mb(page))
                watch["looks"] += 1
                time.sleep(0.2)

        threads = [threading.Thread(target=loop, args=(i,)) for i in range(a.agents)] + [threading.Thread(target=watcher)]
        for t in threads:
            t.start()
        t0 = time.perf_counter()
        res, err = runner.tool("run_simulation", {"path": w.files[-1], "timeout_s": 1200})
        run_s = time.perf_counter() - t0
        summary = (res.get("structuredContent") or {}).get("summary") or {}
        time.sleep(3)  # the agents go on a little past the run's end
        stop.set()
        for t in threads:
            t.join()
        print("run: %s in %.1f s, %s points%s" % (summary.get("status"), run_s, summary.get("points"),
                                                  ", an error: " + json.dumps(res)[:300] if err else ""))
        for i, st in enumerate(stats):
            print("agent %d: %d answered, %d failed, slowest %.2f s %s" % (i + 1, st["answered"], st["errors"],
                                                                         st["slowest"], st["last_error"]))
            failed |= st["errors"] > 0 or st["answered"] == 0
        print("page process: %s, %s, peak resident %d MB, %d looks" % (
            "changed" if watch["changed"] else "the same", "dead" if watch["dead"] else "alive", watch["peak"], watch["looks"]))
        failed |= watch["changed"] or watch["dead"] or err
    finally:
        w.close()
    sys.exit(1 if failed else 0)


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="what", required=True)
    e = sub.add_parser("edit")
    e.add_argument("bin")
    e.add_argument("--sheets", type=int, default=6)
    e.add_argument("--ops", type=int, default=20)
    e.add_argument("--edits", type=int, default=10)
    s = sub.add_parser("stress")
    s.add_argument("bin")
    s.add_argument("--points", type=int, default=3000000)
    s.add_argument("--agents", type=int, default=3)
    a = ap.parse_args()
    (edit if a.what == "edit" else stress)(a)


if __name__ == "__main__":
    main()

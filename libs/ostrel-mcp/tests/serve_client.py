#!/usr/bin/env python3
"""Drives `ostrel serve` and `ostrel mcp` attached to it, as agents and the
desktop program use them: loopback TCP with a token, a Unix socket, the
discovery record, and the failures a user sees."""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mcp_client  # noqa: E402  (the schematic and the check counters)

SCHEMATIC = mcp_client.SCHEMATIC
check = mcp_client.check


class Conn:
    """One socket client: JSON lines out, JSON lines in."""

    def __init__(self, sock):
        sock.settimeout(30)
        self.sock = sock
        self.file = sock.makefile("r", encoding="utf-8", newline="\n")
        self.next_id = 1

    def send(self, obj):
        self.sock.sendall((json.dumps(obj) + "\n").encode())

    def read(self):
        line = self.file.readline()
        if not line:
            raise RuntimeError("server closed the connection")
        return json.loads(line)

    def call(self, method, params=None):
        rid = self.next_id
        self.next_id += 1
        msg = {"jsonrpc": "2.0", "id": rid, "method": method}
        if params is not None:
            msg["params"] = params
        self.send(msg)
        while True:
            m = self.read()
            if m.get("id") == rid:
                return m

    def close(self):
        self.file.close()
        self.sock.close()


def start_serve(binary, args, env=None):
    proc = subprocess.Popen([binary, "serve"] + args, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                            text=True, env=env)
    return proc


def wait_for(pred, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if pred():
            return True
        time.sleep(0.05)
    return False


def tcp_scenario(binary, work):
    proc = start_serve(binary, ["--tcp", "127.0.0.1:0"])
    status = proc.stderr.readline()
    check(status == "ostrel: serving JSON-RPC on tcp://127.0.0.1:0\n", "the status line names the address")
    port = int(re.match(r"ostrel: listening on port (\d+)", proc.stderr.readline()).group(1))
    token_path = re.match(r"ostrel: token in (.*)", proc.stderr.readline()).group(1)
    check(os.stat(token_path).st_mode & 0o777 == 0o600, "the token file is private")
    check(os.stat(os.path.dirname(token_path)).st_mode & 0o777 == 0o700, "its folder is private")
    token = open(token_path).read().strip()
    check(re.fullmatch(r"[0-9a-f]{32}", token) is not None, "a generated token")
    try:
        c = Conn(socket.create_connection(("127.0.0.1", port)))
        # Without the token only the handshake is served.
        for method in ["rpc.discover", "list_designs", "tools/list", "ping", "session.subscribe"]:
            r = c.call(method)
            check(r.get("error", {}).get("code") == -32001, "before auth %s is refused" % method)
        r = c.call("session.auth", {"token": "0" * 32})
        check(r["error"] == {"code": -32001, "message": "invalid token"}, "a wrong token gives invalid token")
        r = c.call("session.auth", {"token": token})
        check(r["result"] == {"authenticated": True}, "the right token is accepted")

        r = c.call("rpc.discover")
        check(len(r["result"]["methods"]) == 32, "rpc.discover lists 32 methods")
        r = c.call("list_designs")
        check(isinstance(r.get("result"), dict) and "error" not in r, "a tool by name gives structured content")
        r = c.call("get_netlist", {"path": os.path.join(work, "missing.asc")})
        err = r.get("error", {})
        check(err.get("code") == -32000 and err.get("data") == {"error": err.get("message")},
              "a failing tool gives -32000 with its message as data")

        watcher = Conn(socket.create_connection(("127.0.0.1", port)))
        watcher.call("session.auth", {"token": token})
        r = watcher.call("session.subscribe")
        check(r["result"] == {"subscribed": True}, "subscribed")
        design = os.path.join(work, "tcp.asc")
        with open(design, "w") as f:
            f.write(SCHEMATIC)
        r = c.call("open_design", {"path": design})
        check("result" in r, "open_design by name")
        event = watcher.read()
        check(event.get("method") == "event" and event["params"].get("event") == "document_opened",
              "an opened design pushes an event line to the subscriber")
        watcher.close()
        c.close()
    finally:
        proc.terminate()
        proc.wait(timeout=10)
    check(not os.path.exists(token_path) and not os.path.exists(os.path.dirname(token_path)),
          "a stopped daemon removes its token file")


def unix_scenario(binary, work):
    sock_path = os.path.join(work, "agent.sock")
    token = "feedfacefeedfacefeedfacefeedface"
    proc = start_serve(binary, ["--socket", sock_path, "--token", token])
    check(proc.stderr.readline() == "ostrel: serving JSON-RPC on %s\n" % sock_path, "socket status line")
    try:
        check(wait_for(lambda: os.path.exists(sock_path)), "the socket appears")
        check(os.stat(sock_path).st_mode & 0o777 == 0o600, "the socket is 0600")

        r = subprocess.run([binary, "mcp", "--attach", sock_path, "--token", "bad"], input="", text=True,
                           capture_output=True, timeout=30)
        check(r.returncode == 4, "a wrong --token exits 4")
        check(r.stderr == "ostrel: %s: invalid token\n" % sock_path, "with the socket and the refusal")

        missing = os.path.join(work, "none.sock")
        r = subprocess.run([binary, "mcp", "--attach", missing], input="", text=True, capture_output=True, timeout=30)
        check(r.returncode == 4 and r.stderr.startswith("ostrel: %s: " % missing), "a missing socket exits 4")

        # The discovery record names the daemon: a plain `ostrel mcp` attaches
        # with the record's token (OSTREL_TOKEN plays no part) and relays.
        disc = os.path.join(work, "disc")
        os.makedirs(disc, mode=0o700)
        with open(os.path.join(disc, "app.json"), "w") as f:
            json.dump({"pid": proc.pid, "socket": sock_path, "token": token, "version": "test"}, f)
        env = dict(os.environ, VELMORA_DISCOVERY_DIR=disc, OSTREL_TOKEN="wrong")
        design = os.path.join(work, "attached.asc")
        with open(design, "w") as f:
            f.write(SCHEMATIC)
        lines = [
            {"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}},
            {"jsonrpc": "2.0", "id": 2, "method": "tools/call",
             "params": {"name": "open_design", "arguments": {"path": design}}},
        ]
        r = subprocess.run([binary, "mcp"], input="".join(json.dumps(l) + "\n" for l in lines), text=True,
                           capture_output=True, env=env, timeout=60)
        check(r.returncode == 0, "attached mcp ends with 0")
        replies = [json.loads(l) for l in r.stdout.splitlines()]
        ids = [m.get("id") for m in replies if "id" in m]
        check(ids == [1, 2], "both replies relayed in order")
        c = Conn(socket.socket(socket.AF_UNIX))
        c.sock.connect(sock_path)
        c.call("session.auth", {"token": token})
        listed = c.call("list_designs")["result"]
        check(design in json.dumps(listed), "the design opened through the relay is the daemon's")

        # Another program rewrites the design: the daemon's clean document
        # follows it, and its own edit is not saved over a newer file.
        with open(design, "w") as f:
            f.write(SCHEMATIC + "TEXT 0 200 Left 2 ;theirs\n")
        got = c.call("get_design_content", {"path": design})
        check("theirs" in json.dumps(got), "a clean document follows its file")
        c.call("set_design_content", {"path": design, "text": SCHEMATIC + "TEXT 0 232 Left 2 ;mine\n", "save": False})
        with open(design, "w") as f:
            f.write(SCHEMATIC + "TEXT 0 200 Left 2 ;newer\n")
        saved = c.call("save_design", {"path": design})
        check("changed on disk" in json.dumps(saved) and '"status": "ok"' not in json.dumps(saved),
              "a save over a newer file is refused: " + json.dumps(saved)[:200])
        with open(design) as f:
            check("newer" in f.read(), "the newer file is left as it is")

        # --open while attached is sent made absolute; a refusal names it as typed.
        r = subprocess.run([binary, "mcp", "--attach", sock_path, "--open", "nope/x.asc"], input="", text=True,
                           capture_output=True, env=dict(os.environ, OSTREL_TOKEN=token), cwd=work, timeout=30)
        check(r.returncode == 4 and r.stderr.startswith("ostrel: nope/x.asc: "), "a refused --open exits 4")

        # A dead process's record is removed and mcp serves locally.
        with open(os.path.join(disc, "app.json"), "w") as f:
            json.dump({"pid": 2**31 - 2, "socket": sock_path, "token": token, "version": "test"}, f)
        r = subprocess.run([binary, "mcp"], input=json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                                                               "params": {"name": "list_designs",
                                                                          "arguments": {}}}) + "\n",
                           text=True, capture_output=True, env=env, timeout=60)
        check(r.returncode == 0 and design not in r.stdout, "without a live record mcp serves locally")
        check(not os.path.exists(os.path.join(disc, "app.json")), "the dead record is deleted")
        c.close()
    finally:
        proc.terminate()
        proc.wait(timeout=10)


def failures(binary, work):
    r = subprocess.run([binary, "serve"], capture_output=True, text=True, timeout=30)
    check(r.returncode == 2 and r.stderr == "ostrel: use --socket PATH or --tcp ADDR\n", "serve without options")
    keep = os.path.join(work, "keep.txt")
    with open(keep, "w") as f:
        f.write("data")
    r = subprocess.run([binary, "serve", "--socket", keep], capture_output=True, text=True, timeout=30)
    check(r.returncode == 4, "serving on a regular file exits 4")
    check(r.stderr == "ostrel: %s: exists and is not a socket; remove it or "
          "choose another path\n" % keep, "with a message naming the file, and no announcement")
    check(open(keep).read() == "data", "and the file stays")
    r = subprocess.run([binary, "serve", "--tcp", "127.0.0.1:99999"], capture_output=True, text=True, timeout=30)
    check(r.returncode == 4 and r.stderr == "ostrel: 127.0.0.1:99999: invalid port value\n",
          "a port out of range is refused before anything is announced")
    r = subprocess.run([binary, "serve", "--tcp", "127.0.0.1:0", "--token", ""], capture_output=True, text=True,
                       timeout=30)
    check(r.returncode == 2 and r.stderr == "ostrel: --token must not be empty\n", "an empty token is refused")


def resident_kib(pid):
    with open("/proc/%d/statm" % pid) as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


def stranger_line(binary):
    """A 1 MiB line from a client that has not shown the token costs the
    server next to nothing: it is refused before it is read whole."""
    proc = start_serve(binary, ["--tcp", "127.0.0.1:0"])
    proc.stderr.readline()
    port = int(re.match(r"ostrel: listening on port (\d+)", proc.stderr.readline()).group(1))
    proc.stderr.readline()
    peak = [resident_kib(proc.pid)]
    done = [False]

    def watch():
        while not done[0]:
            peak[0] = max(peak[0], resident_kib(proc.pid))
            time.sleep(0.005)

    watcher = threading.Thread(target=watch)
    watcher.start()
    sock = socket.create_connection(("127.0.0.1", port))
    sock.settimeout(10)
    line = b'{"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":"' + b"a" * (1 << 20) + b'"}}\n'
    try:
        sock.sendall(line)
    except OSError:
        pass  # closed part-way through: what is wanted
    reply = sock.makefile("r").readline()
    sock.close()
    done[0] = True
    watcher.join()
    check("before authentication" in reply, "the stranger is told the line is too long")
    check(peak[0] < 50 * 1024, "the server stays under 50 MB (peak %d KiB)" % peak[0])
    check(proc.poll() is None, "and goes on")
    proc.terminate()
    proc.wait(timeout=10)


def main():
    binary = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="ostrel-serve-client-")
    try:
        tcp_scenario(binary, work)
        unix_scenario(binary, work)
        failures(binary, work)
        stranger_line(binary)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{mcp_client.passed} passed, {mcp_client.failed} failed")
    return 0 if mcp_client.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

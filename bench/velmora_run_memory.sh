#!/usr/bin/env bash
# Peak resident memory of the desktop program (`Velmora`) and of its page's
# web process while the program runs a design, driven as an agent drives it:
# the program opens the design on a virtual display of its own, and
# `ostrel mcp` asks it to run the open document (run_simulation) and waits
# for the answer. The design's folder is copied to a scratch folder first
# (a run writes its results beside the design). The program's peak is its
# high-water mark (a sampler misses a spike of a fraction of a second),
# taken at the run's last progress report and again once the window has
# shown the results: the second is no higher where the end of a run stays
# within the run's own peak. Prints the load average with the figures. Not part of CI:
# it needs Xvfb, the corpus and a few GB.
# Usage: bench/velmora_run_memory.sh BUILD_BIN_DIR [design.asc]
set -euo pipefail
BIN=$(cd "${1:?usage: velmora_run_memory.sh BUILD_BIN_DIR [design.asc]}" && pwd)
CORPUS=${CORPUS:-$(cd "$(dirname "$0")/.." && pwd)/../shared/corpus}
DESIGN=${2:-$CORPUS/kastb-anemometer/MC74HC4046A_h_test.asc}
[[ -f "$DESIGN" ]] || { echo "no design at $DESIGN (the corpus is beside the clone)"; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is needed"; exit 2; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-memory.XXXXXX")
server= app= sampler=
cleanup() {
  for p in $sampler $app $server; do kill "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
cp -r "$(dirname "$DESIGN")" "$scratch/design"
design="$scratch/design/$(basename "$DESIGN")"
export VELMORA_DISCOVERY_DIR="$scratch/discovery"
mkdir -p "$VELMORA_DISCOVERY_DIR"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$scratch/display" 2>/dev/null &
server=$!
for _ in $(seq 100); do grep -q '^[0-9]' "$scratch/display" 2>/dev/null && break; sleep 0.1; done
DISPLAY=:$(head -1 "$scratch/display") "$BIN/Velmora" "$design" >"$scratch/app.log" 2>&1 &
app=$!
# The program answers agents once it has published where.
for _ in $(seq 300); do [[ -f "$VELMORA_DISCOVERY_DIR/app.json" ]] && break; sleep 0.1; done
sleep 3
hwm() { awk '/^VmHWM:/ {print $2}' "/proc/$app/status"; }
(while kill -0 "$app" 2>/dev/null; do
   ps -o rss= --ppid "$app" | sort -n | tail -1
   sleep 0.5
 done) >"$scratch/rss" &
sampler=$!
python3 - "$BIN/ostrel" "$design" "$app" <<'PY'
import json, subprocess, sys, time
p = subprocess.Popen([sys.argv[1], "mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
def peak_gb():
    with open("/proc/%s/status" % sys.argv[3]) as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmHWM:")) / 1048576
during = None
def call(i, method, params):
    global during
    p.stdin.write(json.dumps({"jsonrpc": "2.0", "id": i, "method": method, "params": params}) + "\n")
    p.stdin.flush()
    for line in p.stdout:
        m = json.loads(line)
        if m.get("id") == i:
            return m
        if m.get("method") == "notifications/progress":
            during = peak_gb()
call(1, "initialize", {"protocolVersion": "2024-11-05", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}})
p.stdin.write(json.dumps({"jsonrpc": "2.0", "method": "notifications/initialized"}) + "\n")
p.stdin.flush()
t = time.time()
# With a progress token the answer waits for the end of the run, however long.
r = call(2, "tools/call", {"name": "run_simulation", "arguments": {"path": sys.argv[2], "timeout_s": 1200},
                           "_meta": {"progressToken": "bench"}})
text = r["result"]["content"][0]["text"] if r and "result" in r else json.dumps(r)
ok = '"result":true' in text
print("run: %.1f s, %s" % (time.time() - t, "ok" if ok else "FAILED " + text[:300]))
if during is not None:
    print("Velmora peak by the run's last progress %.2f GB" % during)
p.stdin.close()
p.wait()
PY
# The page reads the plotted columns once the run has ended.
sleep 10
kill "$sampler" 2>/dev/null || true
sampler=
printf 'Velmora peak %.2f GB, page peak %.2f GB, load %s\n' \
  "$(hwm | awk '{print $1 / 1048576}')" \
  "$(sort -n "$scratch/rss" | tail -1 | awk '{print $1 / 1048576}')" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"

#!/bin/sh
# Runs a window test on a virtual display of its own; exit 77 (skipped) with
# the reason when none can be made.
#
# Xvfb picks the display number itself (-displayfd): xvfb-run -a guesses a
# free number from lock files, and two tests started together could share
# one server, the second losing its display when the first one ended.
# -noreset: by default the server resets when its last client leaves, and a
# program started right after (a test relaunching the window) can be refused
# while it does; on a loaded machine that happens a few times in a hundred.
if [ -n "$DISPLAY" ] && [ -z "$VELMORA_FORCE_XVFB" ]; then
  exec "$@"
fi
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "skipped: Xvfb is not installed (scripts/deps.sh installs it)"
  exit 77
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-display.XXXXXX") || exit 1
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$dir/number" 2>"$dir/log" &
server=$!
stop() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap 'stop; exit 143' TERM
trap 'stop; exit 130' INT
# The number is written once the server takes connections.
tries=0
while ! grep -q '^[0-9]' "$dir/number" 2>/dev/null; do
  if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 300 ]; then
    echo "skipped: Xvfb could not start a virtual display here"
    sed 's/^/  Xvfb: /' "$dir/log" | tail -5
    stop
    exit 77
  fi
  tries=$((tries + 1))
  sleep 0.1
done
DISPLAY=":$(head -n 1 "$dir/number")"
export DISPLAY
unset WAYLAND_DISPLAY
"$@"
rc=$?
stop
exit $rc

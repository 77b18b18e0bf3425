#!/bin/sh
# Runs a window test on a virtual display; exit 77 (skipped) with the reason
# when none can be made.
if [ -z "$DISPLAY" ] || [ -n "$VELMORA_FORCE_XVFB" ]; then
  if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "skipped: xvfb-run is not installed (scripts/deps.sh installs it)"
    exit 77
  fi
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
fi
exec "$@"

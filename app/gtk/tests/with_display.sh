#!/bin/sh
# Runs a window test on a virtual display; exit 77 (skipped) with the reason
# when none can be made.
if [ -z "$DISPLAY" ] || [ -n "$VELMORA_FORCE_XVFB" ]; then
  for tool in xvfb-run Xvfb xauth; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "skipped: $tool is not installed (scripts/deps.sh installs it)"
      exit 77
    fi
  done
  if ! xvfb-run -a true >/dev/null 2>&1; then
    echo "skipped: Xvfb could not start a virtual display here"
    exit 77
  fi
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
fi
exec "$@"

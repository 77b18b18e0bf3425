#!/bin/sh
# run.sh NODE FILE: one end-to-end file under Vitest, from the ui folder;
# exit 77 (skipped) with the reason when a tool it needs is missing.
node=$1
file=$2
for tool in WebKitWebDriver import; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/deps.sh --desktop installs it)"
    exit 77
  fi
done
exec "$node" node_modules/vitest/vitest.mjs run --config e2e/vitest.config.ts "$file"

#!/bin/sh
# Velmora started with "mcp" becomes the command-line program beside it, in
# the same process and with the same arguments: its output and exit code are
# that program's, and no window is opened (no display is given).
set -u
velmora="$1"
ostrel="$(dirname "$velmora")/ostrel"
[ -x "$ostrel" ] || { echo "no $ostrel"; exit 1; }
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT
for args in "--version" "--help"; do
  env -u DISPLAY -u WAYLAND_DISPLAY "$velmora" mcp $args >"$out/v.out" 2>"$out/v.err"; v=$?
  "$ostrel" mcp $args >"$out/o.out" 2>"$out/o.err"; o=$?
  [ "$v" = "$o" ] || { echo "mcp $args: exit $v, the command-line program gives $o"; exit 1; }
  cmp -s "$out/v.out" "$out/o.out" && cmp -s "$out/v.err" "$out/o.err" ||
    { echo "mcp $args: output differs"; cat "$out/v.out" "$out/v.err"; exit 1; }
done
# The process itself is replaced: while it serves, its id runs ostrel.
mkfifo "$out/in" || exit 1
env -u DISPLAY -u WAYLAND_DISPLAY VELMORA_DISCOVERY_DIR="$out/none" "$velmora" mcp <"$out/in" >/dev/null 2>&1 &
pid=$!
exec 3>"$out/in"
want=$(readlink -f "$ostrel")
exe=""
i=0
while [ $i -lt 200 ]; do
  exe=$(readlink "/proc/$pid/exe" 2>/dev/null)
  [ "$exe" = "$want" ] && break
  sleep 0.05
  i=$((i + 1))
done
exec 3>&-
wait "$pid"
[ "$exe" = "$want" ] || { echo "mcp runs as $exe, not $want"; exit 1; }
echo "pass-through ok"

#!/usr/bin/env bash
# Peak resident memory and wall time of `ostrel run` of a large stepped
# design, for two builds side by side: the corpus' 4046 PLL test (11 .step
# runs, 12.6 M points, 40 signals: a 2.1 GB .raw and a 4.2 GB .osw) by
# default. Each build runs on its own copy of the design's folder under a
# scratch folder (a run writes its results beside the design); the .raw of
# the two is compared byte for byte but for its date, and the .osw by
# content (each converted to a .raw). The multi-gigabyte outputs are deleted
# after each measurement. Prints the load average with the figures.
# Not part of CI: it needs the corpus and several GB of memory and disk.
# Usage: bench/stepped_memory.sh NEW_OSTREL [OLD_OSTREL] [design.asc]
#   CORPUS=dir: where the corpus is (default: beside the clone).
#   --no-store is measured too when NOSTORE=1.
# A build that peaked at 15 GB before the change needs that much free:
# the script refuses to start it with less than MIN_GB (default 18)
# available, unless MIN_GB says otherwise.
set -euo pipefail
NEW=${1:?usage: stepped_memory.sh NEW_OSTREL [OLD_OSTREL] [design.asc]}
OLD=${2:-}
CORPUS=${CORPUS:-$(cd "$(dirname "$0")/.." && pwd)/../shared/corpus}
DESIGN=${3:-$CORPUS/kastb-anemometer/MC74HC4046A_h_test.asc}
MIN_GB=${MIN_GB:-18}
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed for peak memory (apt-get install time)"; exit 2; }
[[ -f "$DESIGN" ]] || { echo "no design at $DESIGN (the corpus is beside the clone)"; exit 2; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/stepped-memory.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
name=$(basename "$DESIGN" .asc)

available_gb() { awk '/MemAvailable/ {print int($2 / 1048576)}' /proc/meminfo; }

# measure LABEL OSTREL [run options...]: prints one line of figures and
# leaves the outputs in $scratch/LABEL/out.
measure() {
  local label=$1 bin=$2
  shift 2
  local dir="$scratch/$label"
  rm -rf "$dir"
  mkdir -p "$dir"
  # The same folder name for every build: the .raw's title names the path.
  rm -rf "$scratch/run"
  cp -r "$(dirname "$DESIGN")" "$scratch/run"
  /usr/bin/time -f '%e %M' -o "$dir/time" "$bin" run "$@" "$scratch/run/$name.asc" >"$dir/out" 2>&1 || {
    echo "$label: run failed"; tail -5 "$dir/out"; return 1; }
  read -r wall kb <"$dir/time"
  printf '%-12s peak %6.2f GB  wall %6.1f s  load %s\n' "$label" "$(echo "$kb / 1048576" | bc -l)" "$wall" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
  mkdir -p "$dir/out.d"
  for ext in raw osw; do
    [[ -f "$scratch/run/$name.$ext" ]] && mv "$scratch/run/$name.$ext" "$dir/out.d/"
  done
  echo "$wall" >"$dir/wall"
}

# same_results A B: the .raw the same but for its date line, the .osw the
# same content. Converting needs room for a third copy; done one at a time.
same_results() {
  local a="$scratch/$1/out.d" b="$scratch/$2/out.d"
  local diff
  diff=$(cmp -l "$a/$name.raw" "$b/$name.raw" | wc -l || true)
  # The date line ("Date: Tue Dec 29 16:13:59 2026") is the only place
  # two runs may differ: a handful of UTF-16 bytes.
  if [[ $(stat -c %s "$a/$name.raw") == $(stat -c %s "$b/$name.raw") && $diff -le 24 ]]; then
    echo ".raw: same bytes but the date ($diff bytes differ)"
  else
    echo ".raw: DIFFERENT ($diff bytes)"
  fi
  if [[ -f "$a/$name.osw" && -f "$b/$name.osw" ]]; then
    "$NEW" convert "$a/$name.osw" "$scratch/a.raw" >/dev/null
    rm -f "$a/$name.osw"
    "$NEW" convert "$b/$name.osw" "$scratch/b.raw" >/dev/null
    rm -f "$b/$name.osw"
    diff=$(cmp -l "$scratch/a.raw" "$scratch/b.raw" | wc -l || true)
    [[ $diff -le 24 ]] && echo ".osw: same content" || echo ".osw: DIFFERENT content ($diff bytes)"
    rm -f "$scratch/a.raw" "$scratch/b.raw"
  fi
}

echo "design: $DESIGN"
echo "cores: $(nproc), memory available: $(available_gb) GB"
if [[ -n "$OLD" ]]; then
  if (($(available_gb) < MIN_GB)); then
    echo "old build skipped: $(available_gb) GB available, it needs $MIN_GB"
    OLD=
  else
    measure before "$OLD"
  fi
fi
measure after "$NEW"
if [[ -n "$OLD" ]]; then
  same_results before after
  echo "wall after / before: $(echo "$(cat "$scratch/after/wall") / $(cat "$scratch/before/wall")" | bc -l | cut -c1-5)"
  rm -rf "$scratch/before/out.d"
fi
rm -rf "$scratch/after/out.d"
if [[ ${NOSTORE:-0} == 1 ]]; then
  measure after-nostore "$NEW" --no-store
  rm -rf "$scratch/after-nostore/out.d"
fi

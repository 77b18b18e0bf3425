#!/bin/sh
# Installs the build into a fresh prefix and uses the installed program as a
# user would: it must find its symbols and ideal models under the prefix.
# Where the system lets an unprivileged user make a mount namespace, the
# source tree's library is hidden under an empty folder first, so nothing
# can come from there.
# Usage: installed_library.sh BUILD_DIR SOURCE_DIR [CMAKE]
set -eu
build=$1
src=$2
cmake=${3:-cmake}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || {
    cat "$tmp/install.log" >&2
    exit 1
}
for f in bin/ostrel share/ostrel/library/sym/OpAmps/opamp2.asy share/ostrel/library/sub/opamp.sub \
         share/doc/ostrel/README.md share/doc/ostrel/reference/models.md; do
    [ -e "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done

mkdir "$tmp/work"
cat >"$tmp/work/follow.asc" <<'EOF'
Version 4
SHEET 1 880 680
FLAG -64 80 in
FLAG -64 48 out
FLAG 96 64 out
FLAG 0 0 vp
FLAG 0 128 vn
SYMBOL OpAmps\\opamp2 0 0 R0
SYMATTR InstName U1
SYMBOL voltage 200 0 R0
SYMATTR InstName V1
SYMATTR Value 1
FLAG 200 16 in
FLAG 200 96 0
SYMBOL voltage 300 0 R0
SYMATTR InstName V2
SYMATTR Value 5
FLAG 300 16 vp
FLAG 300 96 0
SYMBOL voltage 400 0 R0
SYMATTR InstName V3
SYMATTR Value 5
FLAG 400 16 0
FLAG 400 96 vn
TEXT 0 300 Left 2 !.op
EOF

# Runs in the hidden-source namespace when it can be made.
cat >"$tmp/use.sh" <<EOF
set -eu
env -u OSTREL_LIBRARY -u OSTREL_LTSPICE_LIB "$prefix/bin/ostrel" --no-ltspice-lib lib search opamp >"$tmp/search.out"
cd "$tmp/work"
env -u OSTREL_LIBRARY -u OSTREL_LTSPICE_LIB "$prefix/bin/ostrel" --no-ltspice-lib --json run follow.asc >"$tmp/run.out"
EOF
if [ -d "$src/library" ] && unshare -rm true 2>/dev/null; then
    mkdir "$tmp/empty"
    unshare -rm sh -c "mount --bind '$tmp/empty' '$src/library' && sh '$tmp/use.sh'"
else
    echo "note: the source tree's library stays reachable (no mount namespace)"
    sh "$tmp/use.sh"
fi

first=$(head -n 1 "$tmp/search.out")
case $first in
    "OpAmps\\\\opamp "*"$prefix/share/ostrel/library/sym/OpAmps/opamp.asy") ;;
    *) echo "lib search opamp: first line is '$first'" >&2; cat "$tmp/search.out" >&2; exit 1 ;;
esac
grep -q "using velmora's ideal model $prefix/share/ostrel/library/sub/opamp.sub" "$tmp/run.out" || {
    echo "the run did not use the installed ideal op amp:" >&2
    cat "$tmp/run.out" >&2
    exit 1
}
echo "installed library found under $prefix"

#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. This is the one
# list of our system dependencies. Packages already present are skipped.
#   scripts/deps.sh            build and test dependencies
#   scripts/deps.sh --desktop  also the web user interface's build tools and
#                              what its end-to-end tests drive and see with
#   scripts/deps.sh --fuzz     also clang and its libFuzzer runtime
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config make python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libsqlite3-dev nlohmann-json3-dev libcli11-dev libtbb-dev
  libkissfft-dev libpng-dev zlib1g-dev libtomlplusplus-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libbrotli-dev xvfb
)
for arg in "$@"; do
  case "$arg" in
    --desktop)
      # A Node.js of 18.20 or later that is already here (with its own npm)
      # is kept: Debian's npm package would replace it.
      if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
        packages+=(nodejs npm)
      fi
      packages+=(webkit2gtk-driver imagemagick xdotool)
      # The raster module: built for wasm32 with clang 14, its fonts
      # subset with fonttools; its PDFs are checked with qpdf and poppler.
      packages+=(clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32
                 libclang-rt-14-dev-wasm32 libstb-dev fonttools fonts-croscore fonts-dejavu-core
                 qpdf poppler-utils) ;;
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    *) echo "deps.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "deps.sh: these packages are missing: ${missing[*]}" >&2
  echo "deps.sh: run as root (or: sudo apt-get install ${missing[*]})" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"

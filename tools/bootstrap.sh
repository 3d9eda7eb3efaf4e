#!/usr/bin/env bash
# Sets up a Debian machine for Orvandel, builds it, and then either starts the program or runs
# every test suite:
#   bash tools/bootstrap.sh start
#   bash tools/bootstrap.sh test
set -euo pipefail

mode=${1:-start}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANDEL_BUILD_DIR:-$root/build}

# Build tools and libraries, the runtime's fonts, and what the end-to-end tests drive.
packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-webengine-dev-tools libqt6webenginecore6-bin
  libgl-dev libxcb1-dev libxcb-shape0-dev libxcb-xfixes0-dev
  libcurl4-openssl-dev libbrotli-dev nlohmann-json3-dev libgtest-dev libssl-dev
  ca-certificates fonts-noto-color-emoji fonts-dejavu-core
)
if [ "$mode" = test ]; then
  packages+=(xvfb openbox trayer xcompmgr xdotool x11-utils imagemagick curl openssl binutils-mingw-w64-x86-64 clang-format)
  # A Wayland session with its X server, and the toolkit's Wayland plugin that it would pick there.
  packages+=(weston xwayland qt6-wayland)
  # Desktop switching, and the accessibility bus through which a test reads the tray's texts.
  packages+=(wmctrl dbus-daemon at-spi2-core libglib2.0-bin)
fi

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then missing+=(nodejs npm); fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page build needs Node.js 20.19 or later. An older system Node (Debian 12 ships 18) brings
# a pinned one from the npm registry, the npm package `node`, into the build folder.
node_version=22.22.0
node_dir=
node_ok() { "$1" -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)'; }
if ! node_ok node; then
  node_dir="$build/node/node_modules/.bin"
  if [ ! -x "$node_dir/node" ] || ! node_ok "$node_dir/node"; then
    echo "Node.js $(node --version) is older than 20.19: installing Node.js $node_version from the npm registry into $build/node"
    mkdir -p "$build/node"
    npm install --prefix "$build/node" --no-save --no-audit --no-fund --loglevel=error "node@$node_version"
  fi
  node_ok "$node_dir/node" || { echo "Node.js 20.19 or later is needed (found $("$node_dir/node" --version))" >&2; exit 1; }
  export PATH="$node_dir:$PATH"
fi

(cd "$root/web" && npm ci --no-audit --no-fund)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANDEL_BUILD_TESTS=$([ "$mode" = test ] && echo ON || echo OFF) \
  -DORVANDEL_NODE_DIR="$node_dir"
cmake --build "$build"

case "$mode" in
  start)
    if [ "$(id -u)" -eq 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
      echo "Running as root: starting with QTWEBENGINE_DISABLE_SANDBOX=1, the engine refuses root otherwise"
      export QTWEBENGINE_DISABLE_SANDBOX=1
    fi
    exec "$build/orvandel"
    ;;
  test)
    export QTWEBENGINE_DISABLE_SANDBOX=1  # the engine refuses to run as root without it
    status=0
    # Each stage's heading says how long the one before it took (and the setup and build before all).
    stage_start=0
    stage() { echo "   ($(( SECONDS - stage_start )) s)"; stage_start=$SECONDS; echo "== $1"; }
    stage "host unit tests"
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || status=1
    stage "host unit tests under AddressSanitizer and UBSan"
    cmake -S "$root" -B "$build/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANDEL_BUILD_TESTS=ON \
      -DORVANDEL_SANITIZE=ON -DORVANDEL_NODE_DIR="$node_dir" >/dev/null \
      && cmake --build "$build/sanitize" --target orvandel_host_tests \
      && ctest --test-dir "$build/sanitize" --output-on-failure -j "$(nproc)" || status=1
    stage "page tests"
    (cd "$root/web" && npx vitest run) || status=1
    stage "lint and format"
    (cd "$root/web" && npx eslint .) && echo "eslint: clean" || status=1
    bash "$root/tools/check-format.sh" && echo "clang-format: clean" || status=1
    stage "Windows resource script"
    x86_64-w64-mingw32-windres --preprocessor=cpp --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED \
      -I "$root/config/icons" "$build/generated/orvandel.rc" -O coff -o "$build/orvandel-res.o" \
      && echo "windres: resource script compiles" || status=1
    stage "end-to-end tests"
    # Each test file runs the program with its engine, an X server and helpers: about two cores'
    # worth at its start. Half as many files at once as there are cores, two to four.
    cores=$(nproc)
    e2e_jobs=$(( cores / 2 < 2 ? 2 : cores / 2 > 4 ? 4 : cores / 2 ))
    # A test that failed before closing what it opened (a feed server) must not keep its file's
    # process, and with it the whole run, waiting forever.
    ORVANDEL_BINARY="$build/orvandel" node --test --test-force-exit --test-concurrency="$e2e_jobs" \
      "$root"/tests/e2e/*.test.js || status=1
    echo "   ($(( SECONDS - stage_start )) s)"
    echo "== all done in $SECONDS s"
    exit $status
    ;;
  *)
    echo "usage: bash tools/bootstrap.sh start|test" >&2
    exit 2
    ;;
esac

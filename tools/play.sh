#!/usr/bin/env bash
# Builds the door and the bundled questions, lays out build/release/play and
# starts local play (/L) there in this terminal.  Extra arguments go to the
# door.  Then or before, it builds the other programs (orvandiq-pc,
# orvandiq-server, console_demo); local play never waits on them, and what
# fails among them is said here with how to get it.
# Needs only a compiler and the build tools; the tests are not built.
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/require-packages.sh
require_packages cmake ninja-build g++ libssl-dev libseccomp-dev libsystemd-dev libssh-dev

log=build/release/play-build.log
mkdir -p build/release
if ! cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1; then
  cat "$log" >&2
  echo "play.sh: CMake could not set the build up (above)." >&2
  exit 1
fi
# What local play needs: the door and its question file.
echo "Building the door (the first time takes a minute or two) ..."
if ! ninja -C build/release bworvand sample_questions >"$log" 2>&1; then
  cat "$log" >&2
  echo "play.sh: the door did not build (above); local play cannot start." >&2
  exit 1
fi
# The rest is for callers from outside; a failure there is told, not fatal.
echo "Building orvandiq-pc, orvandiq-server and the tools ..."
note=""
if ! ninja -C build/release orvandiq-pc orvandiq-server orvq console_demo >"$log" 2>&1; then
  note=$(
    grep -E "error|FAILED|npm ERR|npm error" "$log" | head -20 || true
    echo "play.sh: orvandiq-pc and orvandiq-server were not built; the whole log is $log."
    if grep -q "npm" "$log"; then
      echo "  Their web page takes xterm.js from the npm registry, which could not be reached:"
      echo "  try again once it can be, or build them without the page:"
      echo "  cmake -S . -B build/release -DORVANDIQ_WEB=OFF && ninja -C build/release"
    fi
  )
  printf '%s\nplay.sh: local play starts all the same.\n' "$note" >&2
  sleep 1 # a moment to see it before the door takes the screen; it is said again at the end
fi
cd build/release/play
status=0
../apps/bworvand/bworvand /L "$@" || status=$?
[ -z "$note" ] || printf '%s\n' "$note" >&2
exit "$status"

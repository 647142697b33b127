#!/usr/bin/env bash
# Builds the door and its tools (bworvand, orvandiq-pc, orvandiq-server, orvq,
# console_demo), lays out build/release/play with the bundled questions and
# starts local play (/L) there in this terminal.  Extra arguments go to the
# door.
# Needs only a compiler and the build tools; the tests are not built.
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/require-packages.sh
require_packages cmake ninja-build g++

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/release bworvand orvandiq-pc orvandiq-server orvq console_demo sample_questions >/dev/null
cd build/release/play
exec ../apps/bworvand/bworvand /L "$@"

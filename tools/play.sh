#!/usr/bin/env bash
# Builds the door, lays out build/play with the bundled sample questions and
# starts local play (/L) in this terminal.  Extra arguments go to the door.
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/require-packages.sh
require_packages cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/release bworvand sample_questions >/dev/null
cd build/release/play
exec ../door/bworvand /L "$@"

#!/usr/bin/env bash
# Builds the door and runs every test: once as it ships, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets for a
# short while.  Installs what a fresh machine lacks.
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/require-packages.sh
require_packages cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev tmux telnet clang libclang-rt-dev socat groff-base python3 nodejs fonts-dejavu-core chromium libc-bin
# npm comes with some builds of nodejs and is a package of its own in Debian
command -v npm >/dev/null || require_packages npm

jobs=$(nproc)

run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

echo "== tests =="
run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANDIQ_TESTS=ON

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DORVANDIQ_SANITIZE=ON -DORVANDIQ_TESTS=ON

if [ -x tools/fuzz.sh ]; then
  echo "== fuzz targets =="
  tools/fuzz.sh
fi
echo "All tests passed."

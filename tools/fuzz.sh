#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each for a short
# while (FUZZ_SECONDS, 20 by default).  Any crash, hang or sanitizer report fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANDIQ_FUZZ=ON >/dev/null
ninja -C build/fuzz parse_number_fuzz drop_file_fuzz time_limits_fuzz top_ten_fuzz host_drop_file_fuzz server_login_fuzz
for target in parse_number_fuzz drop_file_fuzz time_limits_fuzz top_ten_fuzz host_drop_file_fuzz server_login_fuzz; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "-- $target for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 build/fuzz/tests/fuzz/$target -max_total_time="$seconds" -timeout=10 \
    -max_len=20000 -print_final_stats=1 "$corpus" 2>&1 | tail -n 4
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "$target found a fault"; exit 1; }
done

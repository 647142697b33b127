#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each in turn for a
# short while, then prints what each did: runs, runs a second, coverage (cov:
# the code edges reached, ft: libFuzzer's finer features) and the corpus.
# Any crash, hang, leak or sanitizer report fails the run.
#
#   tools/fuzz.sh                    every target for FUZZ_SECONDS (12 by default)
#   tools/fuzz.sh --long SECONDS     every target for SECONDS (the fuzz-long target's way)
#   tools/fuzz.sh visit_fuzz ...     only the targets named
#   --no-build                       run what is built; --build-dir DIR (build/fuzz by default)
#
# Each target starts from its committed seeds (tests/fuzz/corpus/TARGET) and
# the corpus of earlier runs (DIR/corpus/TARGET), where new finds go.  Logs are
# in DIR/fuzz-logs, the input of a fault in DIR/fuzz-artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-12}
build=yes
dir=build/fuzz
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --long) seconds=$2; shift 2 ;;
    --no-build) build=no; shift ;;
    --build-dir) dir=$2; shift 2 ;;
    -h|--help) sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

if [ "$build" = yes ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANDIQ_FUZZ=ON \
    -DORVANDIQ_WERROR="${ORVANDIQ_WERROR:-OFF}" >/dev/null
  ninja -C "$dir" fuzz-targets
fi
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$dir"/tests/fuzz/*_fuzz; do targets+=("$(basename "$program")"); done
fi

mkdir -p "$dir/fuzz-logs" "$dir/fuzz-artifacts"
summary=()
failed=()
for target in "${targets[@]}"; do
  corpus=$dir/corpus/$target
  seeds=tests/fuzz/corpus/$target
  log=$dir/fuzz-logs/$target.log
  mkdir -p "$corpus"
  [ -d "$seeds" ] || seeds=
  echo "-- $target for ${seconds}s"
  status=0
  ASAN_OPTIONS=detect_leaks=1 "$dir/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -max_len=20000 \
    -print_final_stats=1 -artifact_prefix="$dir/fuzz-artifacts/$target-" "$corpus" $seeds >"$log" 2>&1 || status=$?
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
  [ -n "$done_line" ] || done_line=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  units=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$done_line")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  result=ok
  if [ "$status" -ne 0 ]; then
    result="FAULT (see $log)"
    failed+=("$target")
    grep -E 'ERROR|SUMMARY|deadly signal|Test unit written|==[0-9]+==' "$log" | head -n 8 || true
  fi
  summary+=("$(printf '%-22s %10s %8s %6s %7s %7s  %s' "$target" "${runs:--}" "${rate:--}" "${cov:--}" "${ft:--}" \
    "${units:--}" "$result")")
done

printf '\n%-22s %10s %8s %6s %7s %7s  %s\n' target runs runs/s cov ft corpus result
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that found a fault: ${failed[*]}"
  exit 1
fi

#!/usr/bin/env bash
# Bounded fuzzing run: builds the fuzz targets with clang (libFuzzer + ASan + UBSan) into their own
# build folder, fuzzes each target for a fixed time, then replays every saved regression input.
# Exits non-zero when any target crashed, hung, ran out of memory or had a sanitizer report.
#
#   fuzz/run-fuzz.sh [target ...]        targets: script_runner tsql_parser tsql_session ini_reader
#
# Settings (environment): DBU_FUZZ_SECONDS (per target, default 20), DBU_FUZZ_BUILD_DIR (default
# build-fuzz), DBU_FUZZ_JOBS (build jobs, default 2).
#
# A failing input is copied into fuzz/regressions/<target>/ so that it is kept (commit it with the
# fix); from there it replays in every build, also without clang (ctest -L fuzz).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${DBU_FUZZ_BUILD_DIR:-"$ROOT/build-fuzz"}
SECONDS_PER_TARGET=${DBU_FUZZ_SECONDS:-20}
JOBS=${DBU_FUZZ_JOBS:-2}
ALL_TARGETS=(script_runner tsql_parser tsql_session ini_reader)
if [ $# -gt 0 ]; then TARGETS=("$@"); else TARGETS=("${ALL_TARGETS[@]}"); fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DDBU_FUZZ=ON -DDBU_BUILD_TESTS=OFF -DDBU_WERROR="${DBU_WERROR:-OFF}" >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
FLAGS=(-timeout=5 -rss_limit_mb=2048 -print_final_stats=1)

# Seeds kept elsewhere in the tree, read as they stand: the shipped scripts and the practice
# database's schema seed the script runner and the T-SQL targets. libFuzzer reads seeds from
# folders only, so these files are gathered in one.
shipped="$BUILD/fuzz-work/shipped-sql"
rm -rf "$shipped"
mkdir -p "$shipped"
cp "$ROOT"/component/scripts/resources/*.sql "$ROOT/platform/practice/schema.sql" "$shipped/"

failed=()
for t in "${TARGETS[@]}"; do
  exe="$BUILD/fuzz/fuzz_$t"
  work="$BUILD/fuzz-work/$t"
  artifacts="$work/artifacts/"
  regressions="$ROOT/fuzz/regressions/$t"
  mkdir -p "$work/corpus" "$artifacts"
  rm -f "$artifacts"*

  seeds=("$ROOT/fuzz/corpus/$t")
  case "$t" in
    script_runner | tsql_parser | tsql_session) seeds+=("$shipped") ;;
  esac

  echo "== fuzz $t: ${SECONDS_PER_TARGET}s"
  # New inputs go to the first (unversioned) corpus folder; the seeds are only read.
  if ! "$exe" "${FLAGS[@]}" -max_total_time="$SECONDS_PER_TARGET" -artifact_prefix="$artifacts" \
      "$work/corpus" "${seeds[@]}" >"$work/fuzz.log" 2>&1; then
    tail -n 60 "$work/fuzz.log"
    mkdir -p "$regressions"
    for a in "$artifacts"*; do
      [ -f "$a" ] || continue
      cp "$a" "$regressions/"
      echo "fuzz $t: kept failing input $regressions/$(basename "$a")"
    done
    failed+=("$t (fuzzing)")
  else
    grep -E "^(stat::number_of_executed_units|Done [0-9]+ runs)" "$work/fuzz.log" || true
  fi

  echo "== replay $t regressions"
  shopt -s nullglob
  inputs=("$regressions"/*)
  shopt -u nullglob
  if [ ${#inputs[@]} -gt 0 ]; then
    if ! "$exe" "${FLAGS[@]}" "${inputs[@]}" >"$work/replay.log" 2>&1; then
      tail -n 60 "$work/replay.log"
      failed+=("$t (regressions)")
    else
      echo "${#inputs[@]} inputs, no failure"
    fi
  else
    echo "no saved inputs"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: no crash, hang or sanitizer report in ${TARGETS[*]}"

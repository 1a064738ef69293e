#!/usr/bin/env bash
# Runs every benchmark and prints the figures docs/benchmarks.md reports:
#   1. the script runner's splitting throughput on 1, 10 and 100 MB scripts (Google Benchmark);
#   2. the whole update at scales 10^4, 10^5, 10^6 in process: total, inside SQLite, the rest;
#   3. `dbupdate update` as a process at each scale: wall time and peak resident memory
#      (/usr/bin/time -v), and where the CPU time goes by library (perf, when it may sample);
#   4. `dbupdate update` of an up-to-date database (start, discovery, version read, exit);
#   5. the goals side by side (bench/replay-vs-update.sh): the bare update against the sqlite3
#      shell replaying all it handed to SQLite, the default update against the bare one, peak
#      memory, an up-to-date update against `dbupdate --version`, verify's CPU;
#   6. the quick_check before the first build at the largest scale: alone, and the update with
#      and without it;
#   7. one update over 50 small databases with --jobs 1 and 2 (bench/many-databases.sh).
#
#   bench/run-benchmarks.sh            settings: DBU_BENCH_BUILD_DIR (default build-bench),
#                                      DBU_BENCH_DATA (templates, default <build>/bench-data),
#                                      DBU_BENCH_SCALES (default "10000 100000 1000000"),
#                                      DBU_BENCH_JOBS (build jobs, default 2),
#                                      DBU_BENCH_REPLAY_SCALES (default "1000 1000000"),
#                                      DBU_BENCH_REPLAY_RUNS (default 3)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${DBU_BENCH_BUILD_DIR:-"$ROOT/build-bench"}
export DBU_BENCH_DATA=${DBU_BENCH_DATA:-"$BUILD/bench-data"}
SCALES=${DBU_BENCH_SCALES:-"10000 100000 1000000"}
JOBS=${DBU_BENCH_JOBS:-2}
UPTODATE_RUNS=${DBU_BENCH_UPTODATE_RUNS:-30}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDBU_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target bench_script_runner bench_update dbupdate XPDyDBU2001 \
  dbu_replay_functions
DBUPDATE="$BUILD/app/dbupdate"
mkdir -p "$DBU_BENCH_DATA"
RESULTS="$BUILD/bench-results"
mkdir -p "$RESULTS"

echo "== machine"
lscpu | grep -E '^(Model name|CPU\(s\)|Thread\(s\) per core|L3 cache)' || true
grep MemTotal /proc/meminfo
echo "kernel $(uname -r); $(g++ --version | head -n1); SQLite $(sqlite3 --version 2>/dev/null | cut -d' ' -f1 || true)"
echo "build type RelWithDebInfo (-O2 -g)"

echo "== splitting throughput"
"$BUILD/bench/bench_script_runner" --benchmark_out="$RESULTS/split.json" --benchmark_out_format=json

echo "== whole update, in process (creates the templates on first use)"
filter="BM_Update/($(echo "$SCALES" | tr ' ' '|'))/"
"$BUILD/bench/bench_update" --benchmark_filter="$filter" --benchmark_out="$RESULTS/update.json" \
  --benchmark_out_format=json

ms_now() { date +%s%N; }

echo "== dbupdate update as a process: wall time, peak memory"
printf '%-10s %10s %12s %s\n' scale wall_s max_rss_MB "cpu by library (perf)"
for scale in $SCALES; do
  work="$DBU_BENCH_DATA/process-$scale"
  rm -rf "$work"
  mkdir -p "$work/NG"
  printf '[RELATIV]\r\nNGPATH=NG\r\n' >"$work/daten.ini"
  cp "$DBU_BENCH_DATA/practice-$scale.db" "$work/praxis.db"
  /usr/bin/time -v -o "$work/time.txt" "$DBUPDATE" update --db "$work/praxis.db" --quiet >/dev/null
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt" |
    awk -F: '{ if (NF == 3) print $1*3600 + $2*60 + $3; else print $1*60 + $2 }')
  rss_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  by_lib="-"
  if command -v perf >/dev/null; then
    cp "$DBU_BENCH_DATA/practice-$scale.db" "$work/perf.db"
    if perf record -q -F 499 -o "$work/perf.data" -- "$DBUPDATE" update --db "$work/perf.db" \
        --quiet >/dev/null 2>"$work/perf.err"; then
      by_lib=$(perf report -i "$work/perf.data" --sort dso --stdio 2>/dev/null |
        awk '/^ +[0-9.]+%/ {printf "%s %s, ", $2, $1}' | head -c 160)
    fi
  fi
  printf '%-10s %10.2f %12.1f %s\n' "$scale" "$wall" "$(echo "$rss_kb / 1024" | bc -l)" "$by_lib"
done

echo "== dbupdate update of an up-to-date database ($UPTODATE_RUNS runs)"
first=$(echo "$SCALES" | awk '{print $1}')
db="$DBU_BENCH_DATA/process-$first/praxis.db"
"$DBUPDATE" status --db "$db" | grep Pending
times=()
for _ in $(seq "$UPTODATE_RUNS"); do
  t0=$(ms_now)
  "$DBUPDATE" update --db "$db" --quiet >/dev/null
  t1=$(ms_now)
  times+=($(((t1 - t0) / 1000)))
done
printf '%s\n' "${times[@]}" | sort -n | awk '
  { v[NR] = $1 } END { printf "up-to-date update: min %.1f ms, median %.1f ms, max %.1f ms\n",
    v[1] / 1000, v[int((NR + 1) / 2)] / 1000, v[NR] / 1000 }'
/usr/bin/time -v -o "$RESULTS/uptodate-time.txt" "$DBUPDATE" update --db "$db" --quiet >/dev/null
echo "up-to-date update: max RSS $(awk -F': ' '/Maximum resident set size/ {print $2}' "$RESULTS/uptodate-time.txt") kB"
t0=$(ms_now); "$DBUPDATE" --version >/dev/null; t1=$(ms_now)
echo "process start alone (dbupdate --version): $(((t1 - t0) / 1000)) us"
echo "== the goals: the update against the sqlite3 shell replaying all it handed to SQLite, ..."
"$ROOT/bench/replay-vs-update.sh" "$DBUPDATE" "$DBU_BENCH_DATA/replay" \
  "$BUILD/bench/libdbu_replay_functions.so" "${DBU_BENCH_REPLAY_SCALES:-1000 1000000}" \
  "${DBU_BENCH_REPLAY_RUNS:-3}"

largest=${SCALES##* }
echo "== quick_check before the first build, scale $largest"
for _ in 1 2 3; do
  /usr/bin/time -f "PRAGMA quick_check: %e s wall, %U s user" \
    sqlite3 "$DBU_BENCH_DATA/practice-$largest.db" "PRAGMA quick_check(1)" >/dev/null
done
work="$DBU_BENCH_DATA/check-$largest"
rm -rf "$work"
mkdir -p "$work/NG"
printf '[RELATIV]\r\nNGPATH=NG\r\n' >"$work/daten.ini"
for option in "" --skip-check "" --skip-check; do
  cp "$DBU_BENCH_DATA/practice-$largest.db" "$work/praxis.db"
  /usr/bin/time -f "update ${option:-with the check}: %e s wall, %U s user" \
    "$DBUPDATE" update --db "$work/praxis.db" --quiet --no-backup $option >/dev/null
done

echo "== many databases"
"$ROOT/bench/many-databases.sh" "$DBUPDATE" "$DBU_BENCH_DATA/many"
echo "results: $RESULTS"

#!/usr/bin/env bash
# The update's goals, measured side by side in one run (CPU = user + system, /usr/bin/time; the
# figures are medians of RUNS runs, each on a fresh copy of one demo database per scale):
#   - the bare update (`--no-backup --skip-check`) against the sqlite3 shell replaying exactly what
#     that update handed to SQLite (bench/replay_statements.py over its DBU_SQL_TRACE=1 trace, the
#     layer's SQL functions loaded into the shell from EXTENSION, bench/replay_functions.cpp);
#   - the default update (backup and its check) against the bare one, and its peak memory;
#   - an up-to-date update against `dbupdate --version` (wall time) at every scale;
#   - verify's CPU on the updated database of the smallest scale.
#
#   bench/replay-vs-update.sh DBUPDATE WORKDIR EXTENSION [SCALES] [RUNS]
#   defaults: SCALES "1000 1000000", RUNS 3
set -euo pipefail
DBUPDATE=$1
WORK=$2
EXTENSION=$3
SCALES=${4:-"1000 1000000"}
RUNS=${5:-3}
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$WORK"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Runs a command; sets CPU (user + system seconds) and RSS (peak, kB).
measure() {
  /usr/bin/time -f "%U %S %M" -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/err.txt" || {
    echo "failed: $*" >&2
    tail -n 5 "$WORK/err.txt" >&2
    exit 1
  }
  read -r u s m <"$WORK/time.txt"
  CPU=$(echo "$u + $s" | bc -l)
  RSS=$m
}
ms() { date +%s%N; }
fresh() { rm -f "$2" "$2"-wal "$2"-shm "$2".log "$2".*.bak "$2".*.bak.origin && cp "$1" "$2"; }

goals=()
goal() { # name measured ratio target met
  goals+=("$(printf '%-44s %-28s %8s %10s  %s' "$1" "$2" "$3" "$4" "$5")")
}
verdict() { if [ "$(echo "$1 <= $2" | bc -l)" = 1 ]; then echo met; else echo MISSED; fi; }

printf '%-9s %9s %9s %9s %7s %9s %7s %9s %s\n' scale bare_cpu replay_cpu ratio default_cpu \
  ratio rss_MB statements "failed in the shell"
for scale in $SCALES; do
  dir="$WORK/s$scale"
  rm -rf "$dir" && mkdir -p "$dir/NG"
  printf '[RELATIV]\r\nNGPATH=NG\r\n' >"$dir/daten.ini"
  "$DBUPDATE" create --db "$dir/orig.db" --scale "$scale" --force >/dev/null
  fresh "$dir/orig.db" "$dir/trace.db"
  DBU_SQL_TRACE=1 "$DBUPDATE" update --db "$dir/trace.db" --quiet --no-backup --skip-check \
    2>"$dir/trace.txt" >/dev/null
  python3 "$HERE/replay_statements.py" "$EXTENSION" <"$dir/trace.txt" >"$dir/replay.sql"
  statements=$(grep -c ';$' "$dir/replay.sql" || true)
  fresh "$dir/orig.db" "$dir/check.db"
  failed=$( (sqlite3 "$dir/check.db" <"$dir/replay.sql" 2>&1 >/dev/null || true) |
    grep -c '^Parse error\|^Runtime error\|^Error' || true)
  bare=() replay=() default=() rss=()
  for _ in $(seq "$RUNS"); do
    fresh "$dir/orig.db" "$dir/praxis.db"
    measure "$DBUPDATE" update --db "$dir/praxis.db" --quiet --no-backup --skip-check
    bare+=("$CPU")
    fresh "$dir/orig.db" "$dir/replay.db"
    measure sh -c "sqlite3 '$dir/replay.db' <'$dir/replay.sql' >/dev/null 2>&1 || true"
    replay+=("$CPU")
    fresh "$dir/orig.db" "$dir/praxis.db"
    measure "$DBUPDATE" update --db "$dir/praxis.db" --quiet
    default+=("$CPU") rss+=("$RSS")
  done
  B=$(printf '%s\n' "${bare[@]}" | median)
  R=$(printf '%s\n' "${replay[@]}" | median)
  D=$(printf '%s\n' "${default[@]}" | median)
  M=$(echo "$(printf '%s\n' "${rss[@]}" | median) / 1024" | bc -l)
  printf '%-9s %9.3f %9.3f %8.2fx %9.3f %6.2fx %9.1f %9s %s\n' "$scale" "$B" "$R" \
    "$(echo "$B / $R" | bc -l)" "$D" "$(echo "$D / $B" | bc -l)" "$M" "$statements" "$failed"
  bare_target=$([ "$scale" -ge 1000000 ] && echo 0.85 || echo 1.00)
  ratio=$(echo "$B / $R" | bc -l)
  goal "bare / shell replay CPU, scale $scale" "$(printf '%.3f s / %.3f s' "$B" "$R")" \
    "$(printf '%.2fx' "$ratio")" "<= ${bare_target}x" "$(verdict "$ratio" "$bare_target")"
  if [ "$scale" -ge 1000000 ]; then
    ratio=$(echo "$D / $B" | bc -l)
    goal "default / bare CPU, scale $scale" "$(printf '%.3f s / %.3f s' "$D" "$B")" \
      "$(printf '%.2fx' "$ratio")" "<= 1.25x" "$(verdict "$ratio" 1.25)"
    goal "peak memory, default update, scale $scale" "$(printf '%.1f MiB' "$M")" "" "<= 20 MiB" \
      "$(verdict "$M" 20)"
  fi
  # Up to date: the database just updated, against starting the program alone.
  up=() ver=()
  for _ in $(seq $((RUNS * 5))); do
    t0=$(ms); "$DBUPDATE" update --db "$dir/praxis.db" --quiet >/dev/null; t1=$(ms)
    "$DBUPDATE" --version >/dev/null; t2=$(ms)
    up+=($(((t1 - t0) / 1000))) ver+=($(((t2 - t1) / 1000)))
  done
  U=$(printf '%s\n' "${up[@]}" | median)
  V=$(printf '%s\n' "${ver[@]}" | median)
  ratio=$(echo "$U / $V" | bc -l)
  goal "up-to-date / --version wall, scale $scale" \
    "$(printf '%.1f ms / %.1f ms' "$(echo "$U / 1000" | bc -l)" "$(echo "$V / 1000" | bc -l)")" \
    "$(printf '%.2fx' "$ratio")" "<= 2.00x" "$(verdict "$ratio" 2)"
done

first=$(echo "$SCALES" | awk '{print $1}')
v=()
for _ in $(seq "$RUNS"); do
  measure "$DBUPDATE" verify --db "$WORK/s$first/praxis.db"
  v+=("$CPU")
done
C=$(printf '%s\n' "${v[@]}" | median)
goal "verify CPU, scale $first (updated)" "$(printf '%.3f s' "$C")" "" "<= 0.2 s" "$(verdict "$C" 0.2)"

echo
printf '%-44s %-28s %8s %10s  %s\n' goal measured ratio target ""
printf '%s\n' "${goals[@]}"

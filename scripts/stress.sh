#!/usr/bin/env bash
# Runs the whole ctest suite of the default and ThreadSanitizer builds over and
# over on a loaded machine, then names every test that failed at least once,
# with its count. Slow: run it before resolving work with threads or programs
# that talk to each other, not in CI.
#
#   scripts/stress.sh [repetitions]          20 by default (1 to 99999)
#
# The ctest logs of each run stay in a new folder build/stress-logs/<time>/.
#
# Settings from the environment:
#   PD_STRESS_COPIES   ctest runs of one build side by side (default 4): each
#                      counts as one repetition
#   PD_STRESS_LOAD     stress-ng CPU workers beside them (default: one per CPU
#                      the script may use; 0 for none)
#   PD_STRESS_CPUS     CPUs to keep everything on, as taskset takes them
#                      (e.g. 0,1 for a two-core machine; default all)
#   PD_PRESETS         builds to run (default "default tsan")
#   PD_STRESS_TESTS    only the tests whose names match this regular
#                      expression, as ctest -R takes it (default all)
#   PD_STRESS_TARGETS  build only these targets, space-separated (default
#                      all): the programs of the tests PD_STRESS_TESTS picks
set -euo pipefail
cd "$(dirname "$0")/.."

# The arguments and settings are checked before anything is built.
refuse() {
  echo "stress: $1 (scripts/stress.sh --help says what it takes)" >&2
  exit 2
}
case "${1:-}" in
--help | -h)
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
  exit 0
  ;;
esac
[ $# -le 1 ] || refuse "one argument, the repetitions, not $*"
reps=${1:-20}
copies=${PD_STRESS_COPIES:-4}
presets=${PD_PRESETS:-default tsan}
[[ $reps =~ ^[1-9][0-9]{0,4}$ ]] || refuse "'$reps': not a number of repetitions from 1 to 99999"
[[ $copies =~ ^[1-9][0-9]{0,2}$ ]] || refuse "PD_STRESS_COPIES=$copies: not a whole number from 1 to 999"
[[ -z ${PD_STRESS_LOAD:-} || $PD_STRESS_LOAD =~ ^[0-9]{1,3}$ ]] ||
  refuse "PD_STRESS_LOAD=$PD_STRESS_LOAD: not a whole number from 0 to 999"
for preset in $presets; do
  [[ $preset =~ ^(default|asan|tsan)$ ]] || refuse "PD_PRESETS: $preset is not default, asan or tsan"
done
pin=()
if [ -n "${PD_STRESS_CPUS:-}" ]; then
  pin=(taskset -c "$PD_STRESS_CPUS")
  "${pin[@]}" true 2>/dev/null || refuse "PD_STRESS_CPUS=$PD_STRESS_CPUS: not a list of this machine's CPUs"
fi
cpus=$("${pin[@]}" nproc)
load=${PD_STRESS_LOAD:-$cpus}

targets=()
for t in ${PD_STRESS_TARGETS:-}; do
  targets+=(--target "$t")
done
only=()
if [ -n "${PD_STRESS_TESTS:-}" ]; then
  only=(-R "$PD_STRESS_TESTS")
fi

for preset in $presets; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$cpus" "${targets[@]}"
done

mkdir -p build/stress-logs
out=$(mktemp -d "build/stress-logs/$(date +%Y%m%d-%H%M%S)-XXXX")
stressor=
if [ "$load" -gt 0 ]; then
  command -v stress-ng >/dev/null || { echo "stress.sh: stress-ng is missing (scripts/setup.sh)" >&2; exit 2; }
  "${pin[@]}" stress-ng --cpu "$load" --cpu-method matrixprod --quiet &
  stressor=$!
fi
trap '[ -z "$stressor" ] || { kill "$stressor" 2>/dev/null; wait "$stressor" 2>/dev/null; }' EXIT

echo "stress: $reps repetitions of: $presets${PD_STRESS_TESTS:+ (tests matching $PD_STRESS_TESTS)}; $copies side by side, $load stress-ng workers, $cpus CPUs; logs in $out"
start=$SECONDS
done_reps=0
round=0
while [ "$done_reps" -lt "$reps" ]; do
  round=$((round + 1))
  n=$((reps - done_reps < copies ? reps - done_reps : copies))
  pids=()
  for preset in $presets; do
    for c in $(seq 1 "$n"); do
      "${pin[@]}" ctest --preset "$preset" -j "$cpus" --output-on-failure "${only[@]}" \
        >"$out/$preset-$round-$c.log" 2>&1 &
      pids+=($!)
    done
  done
  for p in "${pids[@]}"; do wait "$p" || true; done
  done_reps=$((done_reps + n))
  failed=$(cat "$out"/*-"$round"-*.log | grep -cE '^\s+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess|Exception|Child|Not Run|Bus|ILLEGAL|OTHER)' || true)
  echo "stress: round $round, $done_reps of $reps repetitions, $((SECONDS - start)) s, $failed failures this round"
done

echo
echo "=== tests that failed at least once ($reps repetitions, $((SECONDS - start)) s) ==="
found=0
for preset in $presets; do
  list=$(cat "$out/$preset"-*.log | sed -n '/^The following tests FAILED:/,/^Errors while running/p' |
    grep -E '^\s+[0-9]+ - ' | sed -E 's/^\s+[0-9]+ - //' | sort | uniq -c | sort -rn || true)
  runs_without_summary=$(grep -L -E '^[0-9]+% tests passed' "$out/$preset"-*.log | wc -l)
  if [ -n "$list" ]; then
    found=1
    echo "$preset:"
    echo "$list"
  fi
  if [ "$runs_without_summary" -gt 0 ]; then
    found=1
    echo "$preset: $runs_without_summary ctest runs ended without a summary (see $out)"
  fi
done
[ "$found" -eq 1 ] || echo "none"
exit $found

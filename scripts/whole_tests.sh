#!/usr/bin/env bash
# Runs every GoogleTest program of a build whole, once: all its tests in one
# process, in an order shuffled from a fixed seed. ctest starts each test in a
# process of its own and so never sees one test leave state behind that makes
# a later one fail; this run does. The programs run side by side.
#
#   scripts/whole_tests.sh [preset] [jobs]      default, nproc
#
# PD_TEST_SEED changes the seed (1 to 99999; 1 by default). Each program's
# output stays in build/test-logs/<preset>-whole/<program>.log; a failure is
# shown with the command that repeats it.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
--help | -h)
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 0
    ;;
esac
preset=${1:-default}
jobs=${2:-$(nproc)}
seed=${PD_TEST_SEED:-1}
refuse() {
    echo "whole: $1 (scripts/whole_tests.sh --help)" >&2
    exit 2
}
[ $# -le 2 ] || refuse "two arguments at most, not $*"
[[ $preset =~ ^(default|asan|tsan|gui)$ ]] || refuse "$preset: not default, asan, tsan or gui"
[[ $jobs =~ ^[1-9][0-9]{0,3}$ ]] || refuse "$jobs: not a number of jobs from 1"
logs=build/test-logs/$preset-whole
rm -rf "$logs"
mkdir -p "$logs"

# The programs ctest runs one test at a time (those of the preset's filter).
mapfile -t programs < <(ctest --preset "$preset" -N -V 2>/dev/null |
  sed -n 's/^[0-9]*: Test command: \([^ ]*\) "--gtest_filter=.*/\1/p' | sort -u)
if [ ${#programs[@]} -eq 0 ]; then
  echo "whole: no test programs in the $preset build"
  exit 1
fi
echo "whole: ${#programs[@]} test programs, each whole and shuffled with seed $seed, $jobs side by side"

# One program: its log, then a status file the summary reads.
run_one() {
  local program=$1 seed=$2 logs=$3 name rc=0
  name=$(basename "$program")
  (cd "$(dirname "$program")" &&
    timeout -k 10 1200 "$program" --gtest_shuffle --gtest_random_seed="$seed" --gtest_color=no) \
    >"$logs/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$logs/$name.status"
}
export -f run_one
printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seed" "$logs"

failed=0
for program in "${programs[@]}"; do
  name=$(basename "$program")
  rc=$(cat "$logs/$name.status" 2>/dev/null || echo "none")
  [ "$rc" = 0 ] && continue
  failed=$((failed + 1))
  echo
  echo "--- $name failed (exit $rc$([ "$rc" = 124 ] && echo ', timed out')); to repeat:"
  echo "    $program --gtest_shuffle --gtest_random_seed=$seed"
  if grep -qE '^\[==========\] .* ran\.' "$logs/$name.log"; then
    sed -n 's/^\[  FAILED  \] \([A-Za-z_][^ ]*\).*/    \1/p' "$logs/$name.log" | sort -u | head -20 || true
  else
    tail -n 20 "$logs/$name.log" || true # ended before its summary: a crash or the timeout
  fi
done
echo
echo "whole: $((${#programs[@]} - failed)) of ${#programs[@]} programs passed (shuffled, seed $seed)"
[ "$failed" -eq 0 ]

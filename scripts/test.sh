#!/usr/bin/env bash
# Sets up a fresh machine, builds and runs every test: the plain build, then
# AddressSanitizer + UndefinedBehaviorSanitizer, then ThreadSanitizer for the
# threaded tests, then the launcher's desktop back end on a virtual X server
# (a plain build in a folder of its own, of only that back end and its tests).
# The plain build's test programs also run whole, shuffled with a fixed seed
# (scripts/whole_tests.sh). The fuzz preset builds one fuzz target of each
# library, so that it keeps building. Each preset's tests run in the
# background beside the later builds, one preset's tests at a time, their
# output shown at the end. Ends with each preset's ctest summary, the wall
# time of every stage and the compiler cache's hit rate.
#
#   scripts/test.sh            # takes no arguments
#
# Settings from the environment:
#   PD_PRESETS         builds to run (default "default asan tsan gui fuzz")
#   PD_WHOLE_PRESETS   builds whose test programs also run whole (default)
#   PD_TEST_SEED       seed of the whole runs' shuffle (1)
#   PD_NET_LONG_TESTS  1 runs the network cases that take tens of seconds
# Exit 0 when every stage passed, 1 when one failed, 2 for an argument.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
"") ;;
--help | -h)
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 0
    ;;
*)
    echo "test: $1: not an option (scripts/test.sh takes none; scripts/test.sh --help)" >&2
    exit 2
    ;;
esac

logs=build/test-logs
mkdir -p "$logs"
stages=()
summaries=()

# The compiler cache is shared by every clone on the machine: paths are taken
# relative to the checkout and the build folder is left out of the key. Its
# size limit stays the user's (or ccache's own default, which holds several
# runs of every preset). Each compile of this run appends its result to a log
# of its own, so the hit rate counts this run alone, whatever else uses the
# cache meanwhile, and the cache's own statistics are left as they are. A
# compile is keyed by the headers the compiler lists as it compiles (depend
# mode), not by a preprocessor run of the cache's own, which every compile
# the cache cannot answer would otherwise pay for.
ccache_log=$PWD/$logs/ccache-stats.log
rm -f "$ccache_log"
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 CCACHE_STATSLOG=$ccache_log CCACHE_DEPEND=1

# Runs a stage, noting its wall time; returns the stage's status.
stage() {
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  stages+=("$(printf '%-22s %4d:%02d%s' "$name" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)) \
    "$([ $rc -eq 0 ] || echo "  (failed, exit $rc)")")")
  return $rc
}

# The share of this run's compiles that the cache answered.
cache_report() {
  command -v ccache >/dev/null || { echo "compiler cache: none"; return; }
  [ -f "$ccache_log" ] || { echo "compiler cache: no compiles"; return; }
  awk '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit++ }
    $1 == "cache_miss" { miss++ }
    END { n = hit + miss
          if (n == 0) print "compiler cache: no compiles"
          else printf "compiler cache: %d of %d compiles hit (%.0f%%)\n", hit, n, 100 * hit / n }' "$ccache_log"
}

report() {
  # Stopped early (an interrupt, an error of this script): the tests running
  # beside stop too.
  local pid s preset
  for pid in "${test_pids[@]}"; do
    kill -- -"$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo
  echo "=== summary ==="
  for s in "${summaries[@]}"; do echo "$s"; done
  for preset in ${presets:-}; do
    [ ! -f "$logs/$preset.summaries" ] || cat "$logs/$preset.summaries"
  done
  echo "--- wall time ---"
  for s in "${stages[@]}"; do echo "$s"; done
  [ -z "$beside" ] || echo "(* in the background, beside the builds)"
  printf '%-22s %4d:%02d\n' total $((SECONDS / 60)) $((SECONDS % 60))
  cache_report
}
test_pids=()
beside=
trap report EXIT

stage setup scripts/setup.sh

presets=${PD_PRESETS:-default asan tsan gui fuzz}
# The fuzz build (clang with libFuzzer) is only kept building: one fuzz
# target of each library, no tests (its seeds replay in the other builds).
fuzz_targets=(fuzz_load_actions fuzz_engine_profile)
# The builds whose test programs also run whole, once each, shuffled.
whole_presets=${PD_WHOLE_PRESETS:-default}
# The desktop packages download while the other builds compile.
gui_setup_pid=
if [[ " $presets " == *" gui "* ]]; then
  scripts/setup.sh gui >"$logs/gui-setup.log" 2>&1 &
  gui_setup_pid=$!
fi

jobs=$(nproc)
status=0
# Formatting first: seconds, and a failure here is named in the summary.
if stage format bash -c 'scripts/format.sh --check >"$0" 2>&1' "$logs/format.log"; then
  summaries+=("$(tail -n 1 "$logs/format.log")") # its own "format: ..." line
else
  summaries+=("format: files are not formatted (scripts/format.sh formats them); see $logs/format.log")
  status=1
fi
# No circle among the folders of the race library or of the launcher: a second.
if stage "include circles" bash -c 'scripts/include_circles.sh >"$0" 2>&1' "$logs/include-circles.log"; then
  summaries+=("include circles: none")
else
  summaries+=("include circles: folders include each other; see $logs/include-circles.log")
  status=1
fi
# A preset's tests: ctest, then, for the builds of PD_WHOLE_PRESETS, each test
# program whole. Adds to stages and summaries; returns 1 when a test failed.
run_tests() {
  local preset=$1 rc=0 log=$logs/$1.log wlog=$logs/$1-whole.log line
  shift
  if ! stage "$preset test" bash -c '"${@:3}" ctest --preset "$1" -j "$2" 2>&1 | tee "$0"; exit "${PIPESTATUS[0]}"' \
    "$log" "$preset" "$jobs" "$@"; then
    rc=1
  fi
  # ctest's own summary: the pass line and the list of failed tests.
  summaries+=("$preset: $(grep -E '^[0-9]+% tests passed' "$log" || echo 'no ctest summary')")
  while IFS= read -r line; do summaries+=("  $line"); done < <(sed -n '/^The following tests FAILED:/,/^Errors while running/p' "$log" | grep -E '^\s+[0-9]+ - ' || true)
  # Each test program whole and shuffled, so that a test leaving state behind
  # for a later one is caught (ctest runs every test in its own process).
  if [[ " $whole_presets " == *" $preset "* ]]; then
    if ! stage "$preset whole" bash -c 'scripts/whole_tests.sh "$1" "$2" 2>&1 | tee "$0"; exit "${PIPESTATUS[0]}"' \
      "$wlog" "$preset" "$jobs"; then
      rc=1
    fi
    summaries+=("  $(grep -E '^whole: .* passed' "$wlog" || echo 'whole: no summary')")
    while IFS= read -r line; do summaries+=("    $line"); done < <(grep -E '^--- .* failed' "$wlog" || true)
  fi
  return $rc
}

# A test stage spends much of its time waiting (on its longest program, on the
# network tests' peers) while the CPUs have room: each preset's tests run in
# the background, in a process group of their own, beside the builds after
# it, and after the previous preset's tests (one preset's tests at a time).
# Their output, stage times and summary lines are taken in at the end.
start_tests() {
  local preset=$1 previous=
  [ ${#test_pids[@]} -eq 0 ] || previous=${test_pids[${#test_pids[@]} - 1]}
  set -m
  (
    [ -z "$previous" ] || tail --pid="$previous" -f /dev/null
    stages=() summaries=() rc=0
    run_tests "$@" || rc=1
    printf '%s\n' "${stages[@]}" >"$logs/$preset.stages"
    printf '%s\n' "${summaries[@]}" >>"$logs/$preset.summaries"
    exit $rc
  ) </dev/null >"$logs/$preset.out" 2>&1 &
  test_pids+=($!)
  set +m
}

# Waits for the tests running in the background and takes them in.
finish_tests() {
  local i preset line rc
  for i in "${!test_pids[@]}"; do
    preset=${test_presets[i]} rc=0
    wait "${test_pids[i]}" || rc=$?
    echo "=== $preset tests ==="
    cat "$logs/$preset.out"
    touch "$logs/$preset.stages"
    while IFS= read -r line; do
      [ -z "$line" ] || stages+=("$line *")
    done <"$logs/$preset.stages"
    beside=1
    [ -s "$logs/$preset.summaries" ] || echo "$preset: the tests ended before their summary" >"$logs/$preset.summaries"
    [ $rc -eq 0 ] || status=1
  done
  test_pids=()
}

# Each preset's summary lines, written as its build and tests end.
for preset in $presets; do rm -f "$logs/$preset".{out,stages,summaries}; done
test_presets=()
for preset in $presets; do
  echo "=== $preset ==="
  run=()
  if [ "$preset" = gui ]; then
    # Its tests need a display.
    if ! stage "gui setup (wait)" wait "$gui_setup_pid"; then
      cat "$logs/gui-setup.log"
      echo "gui: the set-up failed" >"$logs/gui.summaries"
      status=1
      continue
    fi
    run=(xvfb-run -a -s "-screen 0 1024x768x24")
  fi
  # The sanitizer build replays the fuzz targets' seeds under its checks; when
  # it runs, the plain build leaves them out.
  configure=()
  if [ "$preset" = default ]; then
    fuzz=ON
    [[ " $presets " == *" asan "* ]] && fuzz=OFF
    configure=(-DPD_BUILD_FUZZ_TARGETS=$fuzz)
  fi
  # The fuzz build is only kept building: unoptimised, which takes a quarter
  # of the time.
  if [ "$preset" = fuzz ]; then
    configure=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0)
  fi
  # The configure's settings, "--", then the build's.
  build_args=()
  if [ "$preset" = fuzz ]; then
    for target in "${fuzz_targets[@]}"; do build_args+=(--target "$target"); done
  fi
  if ! stage "$preset build" bash -c 'for ((n = 3; n <= $#; n++)); do [ "${!n}" = -- ] && break; done
      cmake --preset "$1" "${@:3:n-3}" >/dev/null && cmake --build --preset "$1" -j "$2" "${@:n+1}"' \
    build "$preset" "$jobs" "${configure[@]}" -- "${build_args[@]}"; then
    echo "$preset: the build failed" >"$logs/$preset.summaries"
    status=1
    continue
  fi
  if [ "$preset" = fuzz ]; then
    echo "fuzz: built ${fuzz_targets[*]}" >"$logs/fuzz.summaries"
    continue
  fi
  test_presets+=("$preset")
  start_tests "$preset" "${run[@]}"
done
finish_tests
exit $status

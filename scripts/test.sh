#!/usr/bin/env bash
# Sets up a fresh machine, builds and runs every test: the plain build, then
# AddressSanitizer + UndefinedBehaviorSanitizer, then ThreadSanitizer for the
# threaded tests, then the launcher's desktop back end on a virtual X server.
# Ends with each preset's ctest summary and the wall time of every stage.
set -euo pipefail
cd "$(dirname "$0")/.."

logs=build/test-logs
mkdir -p "$logs"
stages=()
summaries=()

# Runs a stage, noting its wall time; returns the stage's status.
stage() {
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  stages+=("$(printf '%-22s %4d:%02d%s' "$name" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)) \
    "$([ $rc -eq 0 ] || echo "  (failed, exit $rc)")")")
  return $rc
}

report() {
  echo
  echo "=== summary ==="
  local s
  for s in "${summaries[@]}"; do echo "$s"; done
  echo "--- wall time ---"
  for s in "${stages[@]}"; do echo "$s"; done
  printf '%-22s %4d:%02d\n' total $((SECONDS / 60)) $((SECONDS % 60))
}
trap report EXIT

stage setup scripts/setup.sh

jobs=$(nproc)
status=0
for preset in ${PD_PRESETS:-default asan tsan gui}; do
  echo "=== $preset ==="
  run=()
  if [ "$preset" = gui ]; then
    # Its packages are installed only for this build; its tests need a display.
    stage "$preset setup" scripts/setup.sh gui
    run=(xvfb-run -a -s "-screen 0 1024x768x24")
  fi
  if ! stage "$preset build" bash -c 'cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$2"' \
    build "$preset" "$jobs"; then
    summaries+=("$preset: the build failed")
    status=1
    continue
  fi
  log=$logs/$preset.log
  if ! stage "$preset test" bash -c '"${@:3}" ctest --preset "$1" -j "$2" 2>&1 | tee "$0"; exit "${PIPESTATUS[0]}"' \
    "$log" "$preset" "$jobs" "${run[@]}"; then
    status=1
  fi
  # ctest's own summary: the pass line and the list of failed tests.
  summaries+=("$preset: $(grep -E '^[0-9]+% tests passed' "$log" || echo 'no ctest summary')")
  while IFS= read -r line; do summaries+=("  $line"); done < <(sed -n '/^The following tests FAILED:/,/^Errors while running/p' "$log" | grep -E '^\s+[0-9]+ - ' || true)
done
exit $status

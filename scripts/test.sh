#!/usr/bin/env bash
# Sets up a fresh machine, builds and runs every test: the plain build, then
# AddressSanitizer + UndefinedBehaviorSanitizer, then ThreadSanitizer for the
# threaded tests, then the launcher's desktop back end on a virtual X server.
# Prints ctest's summary of each.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc)
status=0
for preset in ${PD_PRESETS:-default asan tsan gui}; do
  echo "=== $preset ==="
  run=()
  if [ "$preset" = gui ]; then
    # Its packages are installed only for this build; its tests need a display.
    scripts/setup.sh gui
    run=(xvfb-run -a -s "-screen 0 1024x768x24")
  fi
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  if ! "${run[@]}" ctest --preset "$preset" -j "$jobs"; then
    status=1
  fi
done
exit $status

#!/usr/bin/env bash
# Sets up a fresh machine, builds and runs every test: the plain build, then
# AddressSanitizer + UndefinedBehaviorSanitizer, then ThreadSanitizer for the
# threaded tests. Prints ctest's summary of each.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc)
status=0
for preset in ${PD_PRESETS:-default asan tsan}; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  if ! ctest --preset "$preset" -j "$jobs"; then
    status=1
  fi
done
exit $status

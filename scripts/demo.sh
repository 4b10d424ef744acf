#!/usr/bin/env bash
# Sets up a fresh machine, builds the race library and its host, generates the
# demo data and runs a race: the autopiloted car against five computer drivers
# and traffic. Extra arguments go to `engine_host race` (for example
# --track rome --variant 2 --reversed --laps 5 --seed 7).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target engine engine_host demodata

out=build/demo
mkdir -p "$out"
export PD_PAK_PASSWORD="${PD_PAK_PASSWORD:-demo}"
build/default/host/engine_host race --data "$out/data" --svg "$out/race.svg" "$@"

#!/usr/bin/env bash
# Sets up a fresh machine, builds the game engine's start-up program and the
# demo data generator, generates the demo game into build/game and plays it
# headless: the menus, a race of the demo level, the records and a save. The
# transcript goes to standard output and the picture of the race to
# build/game/race.svg. Extra arguments go to game_runner (for example
# --frames 20000, or --start data\\continue.txt to continue from the save).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target game_runner gamedata

out=build/game
rm -rf "$out"
build/default/tools/gamedata/gamedata "$out"
build/default/launcher/runner/game_runner --root "$out" --svg "$out/race.svg" "$@"

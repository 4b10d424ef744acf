#!/usr/bin/env bash
# Sets up a fresh machine, builds the game engine's start-up program, the
# launcher and the demo data generator, generates the demo game into
# build/game (with game/pebbledrivers.exe, which the launcher's "Start Game"
# runs) and plays it headless: the menus, a race of the demo level, the
# records and a save. The transcript goes to standard output, the top view of
# the race to build/game/race.svg and the picture of a frame in mid-race, as
# the main view saw it, to build/game/view.svg. Extra arguments go to
# game_runner in place of that picture (for example --frames 20000, or
# --start data\\continue.txt to continue from the save).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target game_runner gamedata launcher

out=build/game
runner=build/default/launcher/runner/game_runner
rm -rf "$out"
build/default/tools/gamedata/gamedata "$out" --runner "$runner"
if [ $# -eq 0 ]; then
    set -- --view-svg 4000 "$out/view.svg"
fi
"$runner" --root "$out" --svg "$out/race.svg" "$@"

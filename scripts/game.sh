#!/usr/bin/env bash
# Sets up a fresh machine, builds the game engine's start-up program, the
# launcher and the demo data generator, generates the demo game into
# build/game (with game/pebbledrivers.exe, which the launcher's "Start Game"
# runs) and plays it headless: the menus, a race of the demo level, the
# records and a save. The transcript goes to standard output, the top view of
# the race to build/game/race.svg and the picture of a frame in mid-race, as
# the main view saw it, to build/game/view.svg. Extra arguments go to
# game_runner in place of that picture (for example --frames 20000, or
# --start data\\continue.txt to continue from the save). With --start the
# game folder the last run left is played again as it is (its saves too);
# otherwise it is generated afresh, so that every run is the same.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target game_runner gamedata launcher

out=build/game
runner=build/default/launcher/runner/game_runner
keep=no
for arg in "$@"; do
    if [ "$arg" = --start ]; then
        keep=yes
    fi
done
if [ "$keep" = yes ]; then
    # The pictures of the run that raced stay as they are.
    if [ -d "$out" ]; then
        echo "game.sh: playing $out as the last run left it (a start list was given)"
    else
        build/default/tools/gamedata/gamedata "$out" --runner "$runner"
    fi
    "$runner" --root "$out" "$@"
    exit
fi
rm -rf "$out"
build/default/tools/gamedata/gamedata "$out" --runner "$runner"
if [ $# -eq 0 ]; then
    set -- --view-svg 4000 "$out/view.svg"
fi
"$runner" --root "$out" --svg "$out/race.svg" "$@"

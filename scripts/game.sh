#!/usr/bin/env bash
# Sets up a fresh machine, builds the game engine's start-up program, the
# launcher and the demo data generator, generates the demo game into
# build/game (with game/pebbledrivers.exe, which the launcher's "Start Game"
# runs) and plays it headless: the menus, a race of the demo level, the
# records and a save. The transcript goes to standard output, the top view of
# the race to build/game/race.svg, the picture of race frame 4000 as the
# device drew it to build/game/view.png and its outline (what reached the
# device, by kind) to build/game/view.svg (--view-png N FILE and --view-svg N
# FILE draw another frame instead). Extra arguments go to game_runner:
# --frames N, --svg FILE, --view-svg N FILE, --view-png N FILE,
# --pixels sample|every|none, or --start PATH to play the folder the last run left as
# it is, its saves too, without pictures (for example --start
# 'data\continue.txt' continues from the save). Without --start the game
# folder is generated afresh, so that every run is the same.
#
# The options are checked first: a bad one is named and nothing is built,
# generated or removed. The setup's and the build's output go to
# build/game-build.log (shown when they fail), so the first line is the
# generator's "gamedata: wrote ..." (or, with --start, the transcript's).
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: scripts/game.sh [--start PATH] [--frames N] [--svg FILE] [--view-svg N FILE] [--view-png N FILE] [--pixels WHICH]"
refuse() {
    echo "game.sh: $1" >&2
    echo "$usage" >&2
    exit 2
}
out=build/game
runner=build/default/launcher/runner/game_runner
keep=no
view=no
png=no
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
    arg=${args[i]}
    case "$arg" in
    --help | -h)
        echo "$usage"
        exit 0
        ;;
    --start | --svg)
        [ $((i + 1)) -lt ${#args[@]} ] || refuse "$arg: needs a value"
        [ "$arg" = --start ] && keep=yes
        i=$((i + 1))
        ;;
    --frames)
        value=${args[i + 1]:-}
        [[ "$value" =~ ^[1-9][0-9]{0,8}$ ]] || refuse "--frames ${value:-(none)}: not a whole number of frames from 1"
        i=$((i + 1))
        ;;
    --view-svg | --view-png)
        value=${args[i + 1]:-}
        [[ "$value" =~ ^[1-9][0-9]{0,8}$ ]] || refuse "$arg ${value:-(none)}: not a race frame from 1"
        [ $((i + 2)) -lt ${#args[@]} ] || refuse "$arg $value: needs the picture's file after the frame"
        if [ "$arg" = --view-svg ]; then view=yes; else png=yes; fi
        i=$((i + 2))
        ;;
    --pixels)
        value=${args[i + 1]:-}
        [[ "$value" =~ ^(sample|every|none)$ ]] || refuse "--pixels ${value:-(none)}: not sample, every or none"
        i=$((i + 1))
        ;;
    --root)
        refuse "--root: game.sh plays build/game (run $runner --root DIR for another folder)"
        ;;
    *)
        refuse "$arg: not an option of game.sh"
        ;;
    esac
done

mkdir -p build
log=build/game-build.log
if ! { scripts/setup.sh && cmake --preset default &&
    cmake --build --preset default -j "$(nproc)" --target game_runner gamedata launcher; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "game.sh: the setup or the build failed (all of it in $log)" >&2
    exit 1
fi

if [ "$keep" = yes ]; then
    # The pictures of the run that raced stay as they are.
    if [ -d "$out" ]; then
        echo "game.sh: playing $out as the last run left it (a start list was given)"
    else
        build/default/tools/gamedata/gamedata "$out" --runner "$runner"
    fi
    exec "$runner" --root "$out" "$@"
fi
rm -rf "$out"
build/default/tools/gamedata/gamedata "$out" --runner "$runner"
if [ "$view" = no ]; then
    set -- --view-svg 4000 "$out/view.svg" "$@"
fi
if [ "$png" = no ]; then
    set -- --view-png 4000 "$out/view.png" "$@"
fi
exec "$runner" --root "$out" --svg "$out/race.svg" "$@"

#!/usr/bin/env bash
# Sets up a fresh machine, builds the game engine's start-up program, the
# launcher and the demo data generator, generates the demo game into
# build/game (with game/pebbledrivers.exe, which the launcher's "Start Game"
# runs) and plays it headless: the menus, a race of the demo level, the
# records and a save. The transcript goes to standard output, the top view of
# the race to build/game/race.svg, the picture of race frame 4000 as the
# device drew it to build/game/view.png and its outline (what reached the
# device, by kind) to build/game/view.svg (--view-png N FILE and --view-svg N
# FILE draw another frame instead), the whole run's sound to
# build/game/race.wav and its picture (spectrogram over loudness, a line at
# each lap's start) to build/game/race-sound.png. Extra arguments go to game_runner:
# --frames N, --svg FILE, --view-svg N FILE, --view-png N FILE,
# --pixels sample|every|none, --never-called, or --start PATH to play the folder the last run left as
# it is, its saves too, without pictures (for example --start
# 'data\continue.txt' continues from the save). Without --start the game
# folder is generated afresh, so that every run is the same.
#
# The options are checked first: a bad one is named and nothing is built,
# generated or removed. Relative picture paths are taken from where the
# caller stands. The setup's and the build's output go to
# build/game-build.log (shown when they fail); on a terminal one line on
# standard error, rewritten in place, says meanwhile what is being done (the
# build with its step and the steps in all), so the first line of standard
# output is the generator's "gamedata: wrote ..." (or, with --start, the
# transcript's).
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."

usage="usage: scripts/game.sh [--start PATH] [--frames N] [--svg FILE] [--view-svg N FILE] [--view-png N FILE] [--pixels WHICH] [--never-called]"
refuse() {
    echo "game.sh: $1" >&2
    echo "$usage" >&2
    exit 2
}
absolute() {
    case $1 in
    /*) printf '%s' "$1" ;;
    *) printf '%s/%s' "$caller" "$1" ;;
    esac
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
        if [ "$arg" = --start ]; then
            keep=yes
        else
            args[i + 1]=$(absolute "${args[i + 1]}")
        fi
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
        args[i + 2]=$(absolute "${args[i + 2]}")
        i=$((i + 2))
        ;;
    --pixels)
        value=${args[i + 1]:-}
        [[ "$value" =~ ^(sample|every|none)$ ]] || refuse "--pixels ${value:-(none)}: not sample, every or none"
        i=$((i + 1))
        ;;
    --never-called) ;;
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
# What is being done, on one line of a terminal rewritten in place.
progress() {
    if [ -t 2 ]; then
        printf '\r\033[Kgame.sh: %s (log: %s)' "$1" "$log" >&2
    fi
}
progress_end() {
    if [ -t 2 ]; then
        printf '\r\033[K' >&2
    fi
}
# The setup, the configure and the build into the log; the build's progress
# from ninja's "[step/steps]" status.
build() {
    progress "setting up the machine"
    scripts/setup.sh >"$log" 2>&1 || return 1
    progress "configuring the build"
    cmake --preset default >>"$log" 2>&1 || return 1
    progress "building"
    NINJA_STATUS='[%f/%t] ' cmake --build --preset default -j "$(nproc)" --target game_runner gamedata launcher 2>&1 |
        while IFS= read -r line; do
            printf '%s\n' "$line" >>"$log"
            if [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  ]]; then
                progress "building: step ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]}"
            fi
        done
    return "${PIPESTATUS[0]}"
}
if ! build; then
    progress_end
    tail -n 40 "$log" >&2
    echo "game.sh: the setup or the build failed (all of it in $log)" >&2
    exit 1
fi
progress_end

if [ "$keep" = yes ]; then
    # The pictures of the run that raced stay as they are.
    if [ -d "$out" ]; then
        echo "game.sh: playing $out as the last run left it (a start list was given)"
    else
        build/default/tools/gamedata/gamedata "$out" --runner "$runner"
    fi
    exec "$runner" --root "$out" "${args[@]}"
fi
rm -rf "$out"
build/default/tools/gamedata/gamedata "$out" --runner "$runner"
if [ "$view" = no ]; then
    args=(--view-svg 4000 "$out/view.svg" "${args[@]}")
fi
if [ "$png" = no ]; then
    args=(--view-png 4000 "$out/view.png" "${args[@]}")
fi
exec "$runner" --root "$out" --svg "$out/race.svg" --wav "$out/race.wav" "${args[@]}"

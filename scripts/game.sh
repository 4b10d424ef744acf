#!/usr/bin/env bash
# Sets up a fresh machine, builds the game engine's start-up program, the
# launcher and the demo data generator, generates the demo game into
# build/game and plays it headless with game_runner. `scripts/game.sh --help`
# says what each option does; the options are checked (picture files too)
# before anything is set up, built, generated or removed.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
name=game.sh
source scripts/run_common.sh

usage="usage: scripts/game.sh [--start PATH] [--frames N] [--svg FILE] [--view-svg N FILE] [--view-png N FILE]
                       [--pixels WHICH] [--never-called] [--missing-files]"
help() {
    cat <<TEXT
$usage
Builds what is needed (its output in build/game-build.log), generates the demo
game into build/game afresh and plays it headless: the menus, a race of the
demo level, the records and a save. The transcript goes to standard output,
the race from above to build/game/race.svg, race frame 4000 as the device drew
it to build/game/view.png and its outline to build/game/view.svg, the whole
run's sound to build/game/race.wav and its picture to build/game/race-sound.png.

  --start PATH       Plays the folder the last run left (saves and all, no
                     pictures) from this start list, e.g. 'data\\continue.txt'
                     (continues from the save) or 'data\\level2.txt'.
  --frames N         Stops after N frames when the scripts still run (exit 2).
  --svg FILE         The race from above to FILE instead.
  --view-svg N FILE  The outline of race frame N to FILE instead.
  --view-png N FILE  Race frame N as the device drew it to FILE instead.
  --pixels WHICH     Race frames whose cars' pixels are counted: sample (1,
                     2000, 4000 and the last), every or none.
  --never-called     Names the script functions the run never called.
  --missing-files    Names the files the game looked for and did not find.
  --help             Prints this and exits.

Relative paths are taken from where you stand. One run at a time plays
build/game. Exit 0 when the scripts ended, 1 when the run failed (a script, a
picture, the build), 2 for a wrong option or the frame cap, 130 when
interrupted.
TEXT
}
refuse() {
    echo "game.sh: $1 (scripts/game.sh --help lists the options)" >&2
    exit 2
}
picture() { # option, file: the file made absolute, refused when it cannot be written
    local file why
    [ -n "$2" ] || refuse "$1: needs a file, not an empty path"
    [[ $2 != --* ]] || refuse "$1: needs a file, not the option $2"
    file=$(absolute "$2")
    why=$(why_unwritable "$file")
    [ -z "$why" ] || refuse "$1 $2: cannot write $file: $why"
    printf '%s' "$file"
}
out=build/game
runner=build/default/launcher/runner/game_runner
keep=no
view=no
png=no
pixels=no
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
    arg=${args[i]}
    case "$arg" in
    --help | -h)
        help
        exit 0
        ;;
    --start)
        [ $((i + 1)) -lt ${#args[@]} ] || refuse "$arg: needs a value"
        keep=yes
        i=$((i + 1))
        ;;
    --svg)
        [ $((i + 1)) -lt ${#args[@]} ] || refuse "$arg: needs a value"
        args[i + 1]=$(picture "$arg" "${args[i + 1]}")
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
        args[i + 2]=$(picture "$arg $value" "${args[i + 2]}")
        i=$((i + 2))
        ;;
    --pixels)
        value=${args[i + 1]:-}
        [[ "$value" =~ ^(sample|every|none)$ ]] || refuse "--pixels ${value:-(none)}: not sample, every or none"
        pixels=yes
        i=$((i + 1))
        ;;
    --never-called | --missing-files) ;;
    --root)
        refuse "--root: game.sh plays build/game (run $runner --root DIR for another folder)"
        ;;
    *)
        refuse "$arg: not an option of game.sh"
        ;;
    esac
done

# Standard output is written line by line (the transcript is too), so an
# interrupted run keeps what it printed.
interrupted_note="nothing was run: $out is still the last run's"
hold_lock build/game.lock "$out"
log=build/game-build.log
build_quietly game_runner gamedata launcher

interrupted_note="$out is left as the run left it"
# The cars' pixels are counted on the sample frames unless --pixels says
# otherwise.
if [ "$pixels" = no ]; then
    args=(--pixels sample "${args[@]}")
fi
if [ "$keep" = yes ]; then
    # The pictures of the run that raced stay as they are.
    if [ -d "$out" ]; then
        echo "game.sh: playing $out as the last run left it (a start list was given)"
    else
        run_to_end build/default/tools/gamedata/gamedata "$out" --runner "$runner"
    fi
    run_to_end "$runner" --root "$out" "${args[@]}"
    exit 0
fi
rm -rf "$out"
run_to_end build/default/tools/gamedata/gamedata "$out" --runner "$runner"
if [ "$view" = no ]; then
    args=(--view-svg 4000 "$out/view.svg" "${args[@]}")
fi
if [ "$png" = no ]; then
    args=(--view-png 4000 "$out/view.png" "${args[@]}")
fi
run_to_end "$runner" --root "$out" --svg "$out/race.svg" --wav "$out/race.wav" "${args[@]}"

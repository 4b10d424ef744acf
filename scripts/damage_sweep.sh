#!/usr/bin/env bash
# The hostile-file sweep: writes the demo game into a scratch folder, makes a
# handful of damaged variants of every file the game reads (cut in half, cut
# to a few bytes, emptied, all NUL bytes, bytes flipped at seeded offsets, a
# huge number in a length or count field where one is obvious; and in place of
# the file a directory, a FIFO, a loop of symbolic links, a link to /dev/zero,
# or the file made unreadable, run as nobody when the sweep runs as root) and
# runs the
# AddressSanitizer + UndefinedBehaviorSanitizer build of game_runner on the
# game with one damaged file at a time, under a frame cap and a time limit.
# Each run is sorted: sanitizer report, hang (time limit), crash (a signal),
# named (the file is named by a "refused file" line; a script by a script
# error with its file and line), silent (ran through with exit 0, or to the
# frame cap, and no word about the file), other (any other exit). Prints a
# table per kind of file; the silent runs whose transcript differs from the
# undamaged game's, each with the reason its damaged file is valid input
# (listed in scripts/damage_sweep.py), and those without one; then the silent
# and faulty runs. Exit 1 on a sanitizer report, a hang, a crash or a silent
# run with a different transcript and no reason. Each run's transcript and
# standard error stay under OUT/runs/.
#
#   scripts/damage_sweep.sh [--out DIR] [--jobs N] [--frames N] [--timeout S]
#                           [--seed N] [--only REGEX] [--variants REGEX]
#                           [--no-build]
#
# --out      scratch folder (build/damage-sweep): a new or empty folder, or
#            one an earlier sweep made (it holds .damage-sweep), which is
#            emptied first; a relative path is taken from where you stand
# --jobs     runs side by side, and compiles of the build (the number of
#            processors this may use)
# --frames   frame cap of a run (400: the menus, the shop and the start of
#            the race, by when the demo has read every file but the saves)
# --timeout  seconds before a run counts as a hang (120)
# --seed     seed of the flipped offsets (1)
# --only     sweep only the files whose path (relative to the game folder)
#            matches this regular expression
# --variants make only the variants whose name ("half", "flip @...",
#            "directory", "FIFO", "link loop", "link to a device",
#            "unreadable" ...) matches this regular expression
# --no-build use the asan build as it is
#
# The files are those the game opens (found with strace) in a capped run of
# the demo's start list; saves are damaged in a folder that played the demo
# once and read by its "continue" start list. The sweep stops, before any
# damaged run, when one of these runs of the undamaged game fails. A tool to
# run by hand: it installs what it needs (strace, python3) and takes about 20
# minutes on 3 cores. The sweep itself is scripts/damage_sweep.py.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."

# The options are checked before anything is installed or built: an unknown
# one is named as unknown, a value of the wrong kind with what it takes.
refuse() {
    echo "damage_sweep: $1 (scripts/damage_sweep.sh --help lists the options)" >&2
    echo "usage: scripts/damage_sweep.sh [--out DIR] [--jobs N] [--frames N] [--timeout S] [--seed N]" \
        "[--only REGEX] [--variants REGEX] [--no-build]" >&2
    exit 2
}
build=1
jobs=$(nproc)
args=()
while [ $# -gt 0 ]; do
    option=$1
    value=
    case $option in
    --help | -h)
        sed -n '/^#   scripts\/damage_sweep.sh/,/^# --no-build/p' "$0" | sed 's/^# \{0,1\}//; s/^--/  --/'
        exit 0
        ;;
    --no-build)
        build=0
        shift
        continue
        ;;
    --*=*)
        value=${option#*=}
        option=${option%%=*}
        ;;
    --out | --jobs | --frames | --timeout | --seed | --only | --variants)
        [ $# -ge 2 ] || refuse "$option needs a value"
        value=$2
        shift
        ;;
    *) refuse "$option: not an option of damage_sweep.sh" ;;
    esac
    shift
    case $option in
    --jobs)
        [[ $value =~ ^[1-9][0-9]{0,5}$ ]] || refuse "--jobs takes a whole number above 0, not '$value'"
        jobs=$value
        ;;
    --frames) [[ $value =~ ^[1-9][0-9]{0,8}$ ]] || refuse "--frames takes a whole number above 0, not '$value'" ;;
    --seed) [[ $value =~ ^-?[0-9]{1,18}$ ]] || refuse "--seed takes a whole number, not '$value'" ;;
    --timeout)
        [[ $value =~ ^([0-9]+\.?[0-9]*|\.[0-9]+)$ && ! $value =~ ^[0.]+$ ]] ||
            refuse "--timeout takes a number of seconds above 0, not '$value'"
        ;;
    --out)
        [ -n "$value" ] || refuse "--out needs a folder"
        [[ $value == /* ]] || value=$caller/$value
        # Only a folder of its own is emptied: new, empty, or marked.
        if [ -e "$value" ] && { [ ! -d "$value" ] || [ -L "$value" ] ||
            { [ -n "$(ls -A "$value")" ] && [ ! -f "$value/.damage-sweep" ]; }; }; then
            refuse "--out $value: not a folder of the sweep's (no .damage-sweep in it) and not empty; it would be emptied, so give a new or empty folder"
        fi
        ;;
    --only | --variants) ;;
    *) refuse "$option: not an option of damage_sweep.sh" ;;
    esac
    args+=("$option" "$value")
done
scripts/setup.sh sweep
if [ $build -eq 1 ]; then
    cmake --preset asan >/dev/null
    cmake --build --preset asan -j "$jobs" --target game_runner gamedata
fi

exec python3 scripts/damage_sweep.py "${args[@]}"

#!/usr/bin/env bash
# Sets up a fresh machine, builds the race library and its host, generates the
# demo data and runs a race: the autopiloted car against five computer drivers
# and traffic. `scripts/demo.sh --help` says what each option does; they go to
# `engine_host race` and are checked (the picture's file too) before anything
# is installed or built.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
name=demo.sh
source scripts/run_common.sh

help() {
    cat <<'TEXT'
usage: scripts/demo.sh [--track NAME|0-3] [--variant 0-2] [--reversed] [--laps N] [--drivers 0-5]
                       [--traffic N] [--model 0-2] [--seed N] [--max-frames N] [--svg FILE]
                       [--data DIR] [--scores NAME] [--password-file FILE]
Builds what is needed (its output in build/demo-build.log), generates the demo
data into build/demo/data and races the autopiloted car against computer
drivers and traffic, printing the lap times, the places and the best lap. The
picture of the race goes to build/demo/race.svg.

  --track NAME|0-3      The track: paris, london, rome or berlin, or its number (paris).
  --variant 0-2         The track's variant (0).
  --reversed            Drives the track the other way round.
  --laps N              Laps of the race, 1 to 99 (3).
  --drivers 0-5         Computer drivers beside the autopiloted car (5).
  --traffic N           Most traffic cars on the track at once, 0 to 100 (5).
  --model 0-2           The autopiloted car's model (0).
  --seed N              Seeds the random numbers, 0 to 4294967295, so that the race
                        repeats (the clock otherwise).
  --max-frames N        Ends an unfinished race after N frames of 1/30 s (27000).
  --svg FILE            The picture of the race to FILE instead.
  --data DIR            The demo data folder (build/demo/data); generated when missing.
  --scores NAME         Submits the autopiloted car's best lap as NAME to the score
                        service.
  --password-file FILE  The archives' password, else PD_PAK_PASSWORD (demo).
  --help                Prints this and exits.

Relative paths are taken from where you stand. One run at a time uses
build/demo. Exit 0 when the race ran, 1 when it or the build failed, 2 for a
wrong option, 130 when interrupted.
TEXT
}
refuse() {
    echo "race: $1 (scripts/demo.sh --help lists the options)" >&2
    exit 2
}
# A whole number from lo to hi, as engine_host reads one.
whole() {
    local option=$1 value=$2 lo=$3 hi=$4 n
    [[ $value =~ ^[+-]?[0-9]{1,18}$ ]] || refuse "$option $value: not a whole number from $lo to $hi"
    n=$((10#${value#[+-]}))
    [[ $value == -* ]] && n=$((-n))
    ((n >= lo && n <= hi)) || refuse "$option $value: not a whole number from $lo to $hi"
}

out=build/demo
svg=
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
    option=${args[i]}
    case $option in
    --reversed) continue ;;
    --help | -h)
        help
        exit 0
        ;;
    --data | --track | --variant | --laps | --drivers | --traffic | --model | --seed | --max-frames | --svg | \
        --scores | --password-file) ;;
    *) refuse "unknown option $option" ;;
    esac
    [ $((i + 1)) -lt ${#args[@]} ] || refuse "$option lacks its value"
    i=$((i + 1))
    value=${args[i]}
    case $option in
    --track)
        [[ $value =~ ^(paris|london|rome|berlin|\+?0*[0-3]|-0+)$ ]] ||
            refuse "--track $value: not one of the tracks paris, london, rome and berlin, or its number 0 to 3"
        ;;
    --variant) whole "$option" "$value" 0 2 ;;
    --laps) whole "$option" "$value" 1 99 ;;
    --drivers) whole "$option" "$value" 0 5 ;;
    --traffic) whole "$option" "$value" 0 100 ;;
    --model) whole "$option" "$value" 0 2 ;;
    --seed) whole "$option" "$value" 0 4294967295 ;;
    --max-frames) whole "$option" "$value" 1 100000000 ;;
    --data | --password-file) args[i]=$(absolute "$value") ;;
    --svg)
        [[ -n $value && $value != --* ]] || refuse "--svg: needs a file, not '$value'"
        args[i]=$(absolute "$value")
        why=$(why_unwritable "${args[i]}")
        [ -z "$why" ] || refuse "--svg $value: cannot write ${args[i]}: $why"
        svg=${args[i]}
        ;;
    esac
done

interrupted_note="nothing was run: $out is still the last run's"
hold_lock build/demo.lock "$out"
log=build/demo-build.log
build_quietly engine engine_host demodata

mkdir -p "$out"
export PD_PAK_PASSWORD="${PD_PAK_PASSWORD:-demo}"
# The picture is written whole at the end of the race; the last run's goes
# first, so that an interrupted run leaves none looking like its own.
if [ -z "$svg" ]; then
    rm -f "$out/race.svg"
    args=(--svg "$out/race.svg" "${args[@]}")
    interrupted_note="no picture written"
fi
# The race's sound and its picture, written at the end of the race.
rm -f "$out/race.wav" "$out/race-sound.png"
args=(--wav "$out/race.wav" "${args[@]}")
run_to_end build/default/host/engine_host race --data "$out/data" "${args[@]}"

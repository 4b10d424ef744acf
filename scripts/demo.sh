#!/usr/bin/env bash
# Sets up a fresh machine, builds the race library and its host, generates the
# demo data and runs a race: the autopiloted car against five computer drivers
# and traffic. Extra arguments go to `engine_host race` (for example
# --track rome --variant 2 --reversed --laps 5 --seed 7); they are checked
# before anything is installed or built, and relative paths (--svg, --data,
# --password-file) are taken from where the caller stands.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."

refuse() {
    echo "race: $1 (engine_host race --help lists the options)" >&2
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
absolute() {
    case $1 in
    /*) printf '%s' "$1" ;;
    *) printf '%s/%s' "$caller" "$1" ;;
    esac
}

args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
    option=${args[i]}
    case $option in
    --reversed) continue ;;
    --help | -h) continue ;;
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
    --svg | --data | --password-file) args[i]=$(absolute "$value") ;;
    esac
done

scripts/setup.sh

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target engine engine_host demodata

out=build/demo
mkdir -p "$out"
export PD_PAK_PASSWORD="${PD_PAK_PASSWORD:-demo}"
build/default/host/engine_host race --data "$out/data" --svg "$out/race.svg" --wav "$out/race.wav" "${args[@]}"

#!/usr/bin/env bash
# The README's scripts check their options before any work: --help answers
# at once, a bad option is named (an unknown one as unknown) with a help that
# works, a picture file that cannot be written is refused, and nothing is set
# up, configured or built; a relative path lands where the caller stands; an
# output folder that is not the script's own is never emptied; a second run
# in one folder is refused, and an interrupted one says so and keeps what it
# printed. Run on a copy
# of the scripts in a scratch checkout whose setup, cmake and programs are
# stand-ins that record being called.
#   options_first.sh CHECKOUT
set -euo pipefail
checkout=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pd-scripts-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

top=$scratch/checkout
calls=$scratch/calls
mkdir -p "$top/scripts" "$scratch/bin" "$scratch/caller"
for script in game.sh demo.sh damage_sweep.sh run_common.sh stress.sh format.sh check_includes.sh test.sh whole_tests.sh include_circles.sh; do
    cp "$checkout/scripts/$script" "$top/scripts/"
done
stand_in() { # path, then the line it records
    mkdir -p "$(dirname "$1")"
    printf '#!/usr/bin/env bash\necho "%s $*" >>"%s"\n' "$2" "$calls" >"$1"
    chmod +x "$1"
}
stand_in "$top/scripts/setup.sh" setup
stand_in "$scratch/bin/cmake" cmake
stand_in "$scratch/bin/python3" python3
stand_in "$top/build/default/launcher/runner/game_runner" game_runner
stand_in "$top/build/default/host/engine_host" engine_host
mkdir -p "$top/build/default/tools/gamedata"
printf '#!/usr/bin/env bash\nmkdir -p "$1"\necho "gamedata $*" >>"%s"\n' "$calls" \
    >"$top/build/default/tools/gamedata/gamedata"
chmod +x "$top/build/default/tools/gamedata/gamedata"
export PATH=$scratch/bin:$PATH

# script, the words it must say on standard error, then its arguments.
refused() {
    local script=$1 said=$2
    shift 2
    rm -f "$calls"
    local status=0 err
    err=$(cd "$scratch/caller" && "$top/scripts/$script" "$@" 2>&1 >/dev/null) || status=$?
    [ "$status" -eq 2 ] || fail "$script $*: exit $status, not 2"
    [[ $err == *"$said"* ]] || fail "$script $*: said '$err', not '$said'"
    [[ $err == *"scripts/$script --help"* ]] || fail "$script $*: names no help: '$err'"
    [ ! -e "$calls" ] || fail "$script $*: work began: $(cat "$calls")"
}
refused game.sh "game.sh: --bogus: not an option of game.sh" --bogus
refused game.sh "game.sh: --frames 0: not a whole number of frames from 1" --frames 0
refused game.sh "game.sh: --svg: needs a value" --svg
refused demo.sh "race: unknown option --bogus (" --bogus
refused demo.sh "race: unknown option --bogus (" --laps 3 --bogus
refused demo.sh "race: --laps lacks its value (" --laps
refused demo.sh "race: --laps 0: not a whole number from 1 to 99 (" --laps 0
refused demo.sh "race: --laps 100: not a whole number from 1 to 99 (" --laps 100
refused demo.sh "race: --track nowhere: not one of the tracks" --track nowhere
refused demo.sh "race: --track 4: not one of the tracks" --track 4
refused demo.sh "race: --seed -1: not a whole number from 0 to 4294967295 (" --seed -1
refused demo.sh "race: --seed 4294967296: not a whole number from 0 to 4294967295 (" --seed 4294967296
refused damage_sweep.sh "damage_sweep: --bogus: not an option of damage_sweep.sh" --bogus
refused damage_sweep.sh "damage_sweep: --jobs takes a whole number above 0, not '0'" --jobs 0
refused damage_sweep.sh "damage_sweep: --only needs a value" --only
refused damage_sweep.sh "damage_sweep: --variants needs a value" --variants
refused stress.sh "stress: '--bogus': not a number of repetitions" --bogus
refused stress.sh "stress: '0': not a number of repetitions from 1 to 99999" 0
refused stress.sh "stress: '100000': not a number of repetitions from 1 to 99999" 100000
PD_STRESS_COPIES=x refused stress.sh "stress: PD_STRESS_COPIES=x: not a whole number" 3
refused format.sh "format: --bogus: not an option of format.sh" --bogus
refused check_includes.sh "check_includes: --bogus: not an option of check_includes.sh" --bogus
refused test.sh "test: --bogus: not an option" --bogus
refused whole_tests.sh "whole: nope: not default, asan, tsan or gui" nope
refused include_circles.sh "include_circles: --x: not an option" --x
# A picture's file that cannot be written is refused before any work.
for script in game.sh demo.sh; do
    refused "$script" ": --svg: needs a file" --svg ""
    refused "$script" "--svg nowhere/top.svg: cannot write $scratch/caller/nowhere/top.svg: no folder" --svg nowhere/top.svg
    refused "$script" "--svg /dev/null: cannot write /dev/null: not a regular file" --svg /dev/null
done
refused game.sh "game.sh: --view-png 5: needs a file, not the option --frames" --view-png 5 --frames 9

# --help answers at once, naming every option with what it does.
helps() { # script, then the options its help must explain
    local script=$1 status=0 out
    shift
    rm -f "$calls"
    out=$(cd "$scratch/caller" && "$top/scripts/$script" --help 2>&1) || status=$?
    [ "$status" -eq 0 ] || fail "$script --help: exit $status"
    for option in "$@"; do
        grep -qE -- "^ +$option( |$)" <<<"$out" || fail "$script --help explains no $option: $out"
    done
    [ ! -e "$calls" ] || fail "$script --help: work began: $(cat "$calls")"
}
helps game.sh --start --frames --svg --view-svg --view-png --pixels --never-called --help
helps demo.sh --track --variant --reversed --laps --drivers --traffic --model --seed --max-frames --svg --data \
    --scores --password-file --help
helps damage_sweep.sh --out --jobs --frames --timeout --seed --only --variants --no-build
helps stress.sh PD_STRESS_COPIES PD_STRESS_LOAD PD_STRESS_CPUS PD_PRESETS PD_STRESS_TESTS PD_STRESS_TARGETS
helps format.sh --check
helps check_includes.sh --jobs
helps test.sh PD_PRESETS PD_WHOLE_PRESETS PD_TEST_SEED PD_NET_LONG_TESTS

# The sweep empties only a folder of its own: not the caller's folder, nor
# one with files it did not make; a new folder is the caller's.
touch "$scratch/caller/precious"
refused damage_sweep.sh "damage_sweep: --out $scratch/caller/.: not a folder of the sweep's" --out .
mkdir -p "$scratch/caller/full" && touch "$scratch/caller/full/x"
refused damage_sweep.sh "damage_sweep: --out $scratch/caller/full: not a folder of the sweep's" --out full
[ -e "$scratch/caller/precious" ] && [ -e "$scratch/caller/full/x" ] || fail "the sweep removed what it did not make"
mkdir -p "$scratch/caller/marked" && touch "$scratch/caller/marked/.damage-sweep" "$scratch/caller/marked/x"
for out in new marked; do
    rm -f "$calls"
    (cd "$scratch/caller" && "$top/scripts/damage_sweep.sh" --out "$out") >/dev/null 2>&1 || fail "damage_sweep.sh --out $out refused"
    grep -q -- "python3 scripts/damage_sweep.py --out $scratch/caller/$out\$" "$calls" || fail "damage_sweep.sh --out $out: $(cat "$calls")"
done

# Values at the edges of their ranges pass on to the program, and relative
# picture paths are the caller's.
rm -f "$calls"
(cd "$scratch/caller" && "$top/scripts/demo.sh" --laps 99 --seed 4294967295 --track 3 --svg top.svg) >/dev/null ||
    fail "demo.sh with good options failed"
grep -q -- "engine_host race .* --laps 99 --seed 4294967295 --track 3 --svg $scratch/caller/top.svg\$" "$calls" ||
    fail "demo.sh: $(grep engine_host "$calls")"
rm -f "$calls"
err=$(cd "$scratch/caller" && "$top/scripts/game.sh" --svg top.svg --view-svg 5 frame.svg 2>&1 >/dev/null) ||
    fail "game.sh with good options failed: $err"
grep -q -- "game_runner --root build/game --svg build/game/race.svg --wav build/game/race.wav --view-png 4000 build/game/view.png --pixels sample --svg $scratch/caller/top.svg --view-svg 5 $scratch/caller/frame.svg\$" "$calls" ||
    fail "game.sh: $(grep game_runner "$calls")"
[ -z "$err" ] || fail "game.sh off a terminal says nothing on standard error, not '$err'"

# One run at a time in build/game: a second is refused with a sentence.
rm -f "$calls"
exec 8>>"$top/build/game.lock"
flock -n 8 || fail "the test cannot hold the lock"
status=0
err=$("$top/scripts/game.sh" 2>&1 >/dev/null) || status=$?
[ "$status" -eq 1 ] || fail "game.sh beside another run: exit $status, not 1"
[[ $err == "game.sh: another run is using build/game; wait for it to end" ]] || fail "game.sh beside another run: '$err'"
[ ! -e "$calls" ] || fail "game.sh beside another run: work began: $(cat "$calls")"
exec 8>&-

# Interrupted, game.sh and demo.sh end their program too, say so, keep
# every line it printed and leave no earlier run's picture. (Ctrl-C reaches
# the script; signals are let through as a terminal's would be.)
interrupt() { # script, its program's stand-in
    local script=$1 program=$2 ready=$scratch/ready status=0
    rm -f "$ready"
    printf '#!/usr/bin/env bash\necho "race frame 1"\ntouch "%s"\nexec sleep 600\n' "$ready" >"$program"
    mkdir -p "$top/build/demo" && echo "<svg/>" >"$top/build/demo/race.svg"
    env --default-signal=INT "$top/scripts/$script" >"$scratch/run.txt" 2>"$scratch/err.txt" &
    local pid=$!
    for _ in $(seq 1 600); do
        [ -e "$ready" ] && break
        sleep 0.1
    done
    kill -INT "$pid"
    wait "$pid" || status=$?
    [ "$status" -eq 130 ] || fail "an interrupted $script: exit $status, not 130"
    grep -qx "race frame 1" "$scratch/run.txt" || fail "an interrupted $script lost its lines: $(cat "$scratch/run.txt")"
    grep -q "^$script: interrupted" "$scratch/err.txt" || fail "an interrupted $script said: $(cat "$scratch/err.txt")"
}
interrupt game.sh "$top/build/default/launcher/runner/game_runner"
interrupt demo.sh "$top/build/default/host/engine_host"
[ ! -e "$top/build/demo/race.svg" ] || fail "an interrupted demo.sh left the last run's picture"

[ "$failures" -eq 0 ] || exit 1
echo "the scripts check their options first"

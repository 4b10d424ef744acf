#!/usr/bin/env bash
# The README's scripts check their options before any work: a bad option is
# named (an unknown one as unknown) and nothing is set up, configured or
# built; a relative picture path lands where the caller stands. Run on a copy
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
for script in game.sh demo.sh damage_sweep.sh; do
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
grep -q -- "game_runner --root build/game --svg build/game/race.svg --wav build/game/race.wav --view-png 4000 build/game/view.png --svg $scratch/caller/top.svg --view-svg 5 $scratch/caller/frame.svg\$" "$calls" ||
    fail "game.sh: $(grep game_runner "$calls")"
[ -z "$err" ] || fail "game.sh off a terminal says nothing on standard error, not '$err'"

[ "$failures" -eq 0 ] || exit 1
echo "the scripts check their options first"

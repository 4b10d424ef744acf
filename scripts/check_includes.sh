#!/usr/bin/env bash
# Checks that no folder of the race library or of the launcher includes
# another that includes it back, however far round (scripts/include_circles.sh),
# and that every source file of the project compiles on its own. The
# builds compile the launcher's and the race library's files in batches of
# eight, where a file can lean on an include of the file before it in its
# batch; this configures a build without batches in build/includes and runs
# each file's compile command there with -fsyntax-only (no code is made; the
# compiler cache answers the files that did not change). Prints each circle
# with one include line per edge, and each file that fails with the
# compiler's errors, and ends with the count; exit 1 when there is a circle or
# a file fails.
#
#   scripts/check_includes.sh [--jobs N]     # N files side by side (nproc)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    echo "usage: scripts/check_includes.sh [--jobs N]"
    echo "Checks that no folder includes one that includes it back, and that every file compiles"
    echo "on its own (in build/includes); exit 1 naming each that does not."
    echo "  --jobs N  files checked side by side (the number of processors)"
    exit 0
elif [ "${1:-}" = "--jobs" ] && [ $# -le 2 ]; then
    jobs=${2:-}
elif [ $# -gt 0 ]; then
    bad=$1
    [ "$bad" != --jobs ] || bad=$3
    echo "check_includes: $bad: not an option of check_includes.sh (scripts/check_includes.sh --help lists them)" >&2
    exit 2
fi
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "check_includes: --jobs takes a whole number above 0, not '$jobs'" >&2
    exit 2
fi

circles=0
scripts/include_circles.sh || circles=1

scripts/setup.sh
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
build=build/includes
cmake --preset default -B "$build" -DPD_UNITY_BUILD=OFF >/dev/null

# The compile commands of the build, one a line as ninja would run them from
# the build folder, turned into syntax checks that write no file.
commands=$build/syntax-commands.txt
ninja -C "$build" -t commands | grep -E ' -c [^ ]+\.(c|cc|cpp|cxx)$' |
    sed -E 's/ -MD -MT [^ ]+ -MF [^ ]+//; s/ -o [^ ]+ -c / -fsyntax-only -c /' >"$commands"
total=$(wc -l <"$commands")
if [ "$total" -eq 0 ]; then
    echo "check_includes: the build has no compile commands" >&2
    exit 1
fi

# Each check prints nothing when the file compiles; otherwise a heading with
# the file and the compiler's output. The commands come from our own build.
failures=$build/syntax-failures.txt
# shellcheck disable=SC2016
xargs -d '\n' -P "$jobs" -n 1 sh -c '
    out=$(cd "$0" && eval "$1" 2>&1) || printf "=== %s\n%s\n" "${1##* }" "$out"
' "$build" <"$commands" >"$failures"

failed=$(grep -c '^=== ' "$failures" || true)
cat "$failures"
if [ "$failed" -ne 0 ]; then
    echo "check_includes: $failed of $total files do not compile on their own:"
    grep '^=== ' "$failures" | sed "s|^=== $PWD/|  |" | sort
    exit 1
fi
echo "check_includes: all $total files compile on their own"
if [ "$circles" -ne 0 ]; then
    echo "check_includes: folders include each other (above)"
    exit 1
fi

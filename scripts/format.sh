#!/usr/bin/env bash
# Formats the project's C++ files (every tracked .cpp and .h) in place with
# clang-format 14 and the style of .clang-format; with --check it changes
# nothing and instead names each file and line that the style would change,
# and exits 1 when there is one. Version 14 is named on purpose: another
# version lays out some code differently, and the check must give the same
# answer on every machine.
#
#   scripts/format.sh            # format in place
#   scripts/format.sh --check    # exit 1 when a file is not formatted
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
    "") ;;
    --check) check=1 ;;
    --help | -h)
        echo "usage: scripts/format.sh [--check]"
        echo "Formats every tracked .cpp and .h in place (clang-format 14, .clang-format);"
        echo "  --check  changes nothing: names each file and line to change, exit 1 when one is."
        exit 0
        ;;
    *)
        echo "format: $1: not an option of format.sh (scripts/format.sh --help lists them)" >&2
        exit 2
        ;;
esac
[ $# -le 1 ] || { echo "format: one option at most, not $*" >&2; exit 2; }

scripts/setup.sh format
format=clang-format-14
files=$(git ls-files '*.cpp' '*.h' | wc -l)
if [ $check -eq 1 ]; then
    # xargs exits 123 when any file is not formatted.
    if ! git ls-files -z '*.cpp' '*.h' | xargs -0 -n 50 -P "$(nproc)" "$format" --dry-run --Werror; then
        echo "format: files above are not formatted; scripts/format.sh formats them" >&2
        exit 1
    fi
    echo "format: all $files files are formatted"
else
    git ls-files -z '*.cpp' '*.h' | xargs -0 -n 50 -P "$(nproc)" "$format" -i
    echo "format: $files files formatted"
fi

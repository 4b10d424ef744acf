#!/usr/bin/env bash
# scripts/include_circles.sh on small trees made here: a tree whose folders
# lean one way passes; circles are found however their includes are written
# (by name, from the root, beside the file) and however far round they go,
# each named with its folders and one include per edge, and a folder outside
# them is not named.
#   include_circles.sh CHECKOUT
set -euo pipefail
checker=$1/scripts/include_circles.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pd-circles-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
put() { # file, then its lines
    mkdir -p "$(dirname "$1")"
    local file=$1
    shift
    printf '%s\n' "$@" >"$file"
}
# root, the exit status it must give, then the lines its report must hold.
expect() {
    local root=$1 want=$2 status=0 out line
    shift 2
    out=$("$checker" "$root" 2>&1) || status=$?
    [ "$status" -eq "$want" ] || fail "$root: exit $status, not $want: $out"
    for line in "$@"; do
        grep -qxF -- "$line" <<<"$out" || fail "$root: no line '$line' in: $out"
    done
    echo "$out"
}

# One way only: a -> b -> c and a -> c; includes within a folder, of system
# headers and of names the tree does not hold are no edges.
t=$scratch/oneway
put "$t/a/a.h" '#include "b.h"' '#include "c/c.h"' '#include "a2.h"' '#include <vector>' '#include "elsewhere.h"'
put "$t/a/a2.h" '#pragma once'
put "$t/b/b.h" '#include "c.h"'
put "$t/c/c.h" '#pragma once'
put "$t/c/c.cpp" '#include "c.h"'
expect "$t" 0 "$t: no circle among its 3 folders" >/dev/null

# Two circles: a -> b -> c -> a, each edge written another way, with d
# leaning on a from outside; and e <-> f through a .cpp and an indented
# include.
t=$scratch/circles
put "$t/a/a.h" '#include "b/b.h"'
put "$t/b/b.h" '#pragma once'
put "$t/b/b.cpp" '#include "b.h"' '' '#include "../c/c.h"'
put "$t/c/c.h" '#include "a.h"'
put "$t/d/d.h" '#include "a.h"'
put "$t/e/e.cpp" '#include "f.h"'
put "$t/f/f.h" '  #  include "e.h"'
put "$t/e/e.h" '#pragma once'
out=$(expect "$t" 1 \
    "$t: a circle among 3 folders: a, b, c" \
    "  a -> b  $t/a/a.h:1: #include \"b/b.h\"" \
    "  b -> c  $t/b/b.cpp:3: #include \"../c/c.h\"" \
    "  c -> a  $t/c/c.h:1: #include \"a.h\"" \
    "$t: a circle among 2 folders: e, f" \
    "  e -> f  $t/e/e.cpp:1: #include \"f.h\"" \
    "  f -> e  $t/f/f.h:1: #include \"e.h\"")
grep -q 'd ->\|, d\|: d' <<<"$out" && fail "the folder outside the circles is named: $out"
[ "$(grep -c -- ' -> ' <<<"$out")" -eq 5 ] || fail "not one line per edge: $out"

# Every root is checked; one with a circle fails the run.
status=0
"$checker" "$scratch/oneway" "$scratch/circles" >/dev/null 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "a circle in the second root: exit $status, not 1"
status=0
"$checker" "$scratch/nowhere" >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "a root that is not a folder: exit $status, not 2"

[ "$failures" -eq 0 ] || exit 1
echo "include circles are found and named"

#!/usr/bin/env bash
# The READMEs lead to files that are there: every path in backticks in
# engine/README.md (under engine/), and every folder of the root README's
# layout with the files its rows name (a `P...` name is a file of that
# folder, .h or .cpp).
#   readme_paths.sh CHECKOUT
set -euo pipefail
top=$1
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
while IFS= read -r path; do
    [ -e "$top/engine/$path" ] || fail "engine/README.md names $path, which engine/ does not hold"
done < <(grep -o '`[a-z_/]*\.[a-z]*`' "$top/engine/README.md" | tr -d '`' | grep /)
rows=0
while IFS= read -r row; do
    folder=$(sed -E 's/^\| `([^`]*)`.*/\1/' <<<"$row")
    [ -d "$top/$folder" ] || fail "the layout names $folder, which is not a folder"
    rows=$((rows + 1))
    while IFS= read -r name; do
        [ -n "$name" ] || continue
        [ -e "$top/$folder/$name.h" ] || [ -e "$top/$folder/$name.cpp" ] ||
            fail "the layout's row of $folder names $name, which it does not hold"
    done < <(grep -o '`P[A-Za-z]*`' <<<"$row" | tr -d '`' || true)
done < <(sed -n '/^## Layout/,/^## /p' "$top/README.md" | grep '^| `')
[ "$rows" -ge 10 ] || fail "the layout has $rows rows"
grep -q '(engine/README.md)' "$top/README.md" || fail "the layout does not lead to engine/README.md"
[ "$failures" -eq 0 ] || exit 1
echo "the READMEs name files that are there"

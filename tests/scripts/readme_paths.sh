#!/usr/bin/env bash
# The READMEs lead to files that are there: every path in backticks in
# engine/README.md (under engine/); every page the root README links to;
# every path of the checkout in backticks in the README and its pages
# (docs/); every folder of the layout (docs/layout.md) with the files its
# rows name (a `P...` name is a file of that folder, .h or .cpp); and the
# README's Quick start fits on one screen.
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

# Links of the README to pages of the checkout, and back to it.
links=0
while IFS= read -r page; do
    links=$((links + 1))
    [ -f "$top/$page" ] || fail "the README links to $page, which is not there"
done < <(grep -o '](\(docs\|engine\)/[^)]*)' "$top/README.md" | sed 's/^](//; s/)$//')
[ "$links" -ge 7 ] || fail "the README links to $links pages"
for page in "$top"/docs/*.md; do
    grep -q '](../README.md)' "$page" || fail "$page does not lead back to the README"
    grep -q "]($(basename "$(dirname "$page")")/$(basename "$page"))" "$top/README.md" ||
        fail "the README does not link to ${page#"$top"/}"
done

# Paths of the checkout's own folders, in backticks, with no placeholder.
while IFS=: read -r file path; do
    [ -e "$top/$path" ] || fail "${file#"$top"/} names $path, which is not there"
done < <(grep -o '`\(scripts\|tests\|tools\|launcher\|engine\|platform\|host\|fuzz\|bench\|docs\)/[A-Za-z0-9_./-]*`' \
    "$top/README.md" "$top"/docs/*.md | tr -d '`' | grep -v '\.\.\.$' || true)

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
done < <(grep '^| `' "$top/docs/layout.md")
[ "$rows" -ge 10 ] || fail "the layout has $rows rows"
grep -q '(../engine/README.md)' "$top/docs/layout.md" || fail "the layout does not lead to engine/README.md"

# The Quick start, from its heading to the next, on one screen of 50 lines.
lines=$(sed -n '/^## Quick start/,/^## /p' "$top/README.md" | wc -l)
[ "$lines" -le 50 ] || fail "the Quick start runs $lines lines, more than a screen"
[ "$failures" -eq 0 ] || exit 1
echo "the READMEs name files that are there"

#!/usr/bin/env bash
# Fails when the folders of a source tree include each other in a circle. Each
# folder right below a tree's root is one part; an `#include "..."` line makes
# its file's folder lean on the folder of the file it names (looked up beside
# the including file, then from the root, then by its name alone, as the
# builds put every folder on the include path). Names found nowhere in the
# tree (system and platform headers) are left out. For each group of folders
# that reach each other it prints the folders and, for every edge between
# two of them, one include line that makes it.
#
#   scripts/include_circles.sh [ROOT...]     # engine/src and launcher by default
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
--help | -h)
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 0
    ;;
-*)
    echo "include_circles: $1: not an option (scripts/include_circles.sh --help)" >&2
    exit 2
    ;;
esac
roots=("$@")
[ ${#roots[@]} -gt 0 ] || roots=(engine/src launcher)
status=0
for root in "${roots[@]}"; do
    if [ ! -d "$root" ]; then
        echo "include_circles: $root is not a folder" >&2
        exit 2
    fi
    files=$(cd "$root" && find . -mindepth 2 -type f \
        \( -name '*.h' -o -name '*.hpp' -o -name '*.inl' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \) |
        sed 's|^\./||' | LC_ALL=C sort)
    includes=$(cd "$root" && if [ -n "$files" ]; then
        tr '\n' '\0' <<<"$files" | xargs -0 grep -Hn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' || true
    fi)
    # The file list first (one "F path" a line), then grep's "path:line:text".
    if ! { awk '{ print "F " $0 }' <<<"$files"; printf '%s\n' "$includes"; } |
        LC_ALL=C awk -v root="$root" '
        function folder(path) { return substr(path, 1, index(path, "/") - 1) }
        function base(path) { sub(/.*\//, "", path); return path }
        # Folds "a/./b" and "a/x/../b" into "a/b".
        function tidy(path,    parts, n, i, out, k, kept) {
            n = split(path, parts, "/"); k = 0
            for (i = 1; i <= n; i++) {
                if (parts[i] == "." || parts[i] == "") continue
                if (parts[i] == ".." && k > 0) { k--; continue }
                kept[++k] = parts[i]
            }
            out = kept[1]
            for (i = 2; i <= k; i++) out = out "/" kept[i]
            return out
        }
        function resolve(from, name,    dir, p) {
            dir = from; sub(/\/[^\/]*$/, "", dir)
            p = tidy(dir "/" name); if (p in known) return p
            p = tidy(name); if (p in known) return p
            p = base(name); if (p in byname && byname[p] != "") return byname[p]
            return ""
        }
        $1 == "F" && NF == 2 {
            known[$2] = 1
            b = base($2)
            if (b in byname) byname[b] = "" # a name held twice is no answer
            else byname[b] = $2
            folders[folder($2)] = 1
            next
        }
        {
            from = $0; sub(/:.*/, "", from)
            rest = substr($0, length(from) + 2)
            line = rest; sub(/:.*/, "", line)
            text = substr(rest, length(line) + 2)
            name = text; sub(/^[^"]*"/, "", name); sub(/".*/, "", name)
            to = resolve(from, name)
            if (to == "") next
            a = folder(from); b = folder(to)
            if (a == b) next
            if (!((a, b) in edge)) edge[a, b] = from ":" line ": #include \"" name "\""
            reach[a, b] = 1
        }
        END {
            n = 0
            for (f in folders) list[++n] = f
            # Sorted, so the report reads the same on every run.
            for (i = 2; i <= n; i++)
                for (j = i; j > 1 && list[j - 1] > list[j]; j--) { t = list[j]; list[j] = list[j - 1]; list[j - 1] = t }
            for (k = 1; k <= n; k++)
                for (i = 1; i <= n; i++)
                    if ((list[i], list[k]) in reach)
                        for (j = 1; j <= n; j++)
                            if ((list[k], list[j]) in reach) reach[list[i], list[j]] = 1
            groups = 0
            for (i = 1; i <= n; i++) {
                a = list[i]
                if (a in grouped || !((a, a) in reach)) continue
                members = ""; count = 0
                for (j = i; j <= n; j++) {
                    b = list[j]
                    if (j == i || ((a, b) in reach && (b, a) in reach)) {
                        grouped[b] = 1; member[++count] = b
                        members = members (count > 1 ? ", " : "") b
                    }
                }
                groups++
                printf "%s: a circle among %d folders: %s\n", root, count, members
                for (x = 1; x <= count; x++)
                    for (y = 1; y <= count; y++)
                        if ((member[x], member[y]) in edge)
                            printf "  %s -> %s  %s/%s\n", member[x], member[y], root, edge[member[x], member[y]]
            }
            if (groups > 0) exit 1
            printf "%s: no circle among its %d folders\n", root, n
        }'; then
        status=1
    fi
done
exit $status

# shellcheck shell=bash disable=SC2154
# Sourced by demo.sh and game.sh: what the scripts that build and run a demo
# share. The sourcing script sets `name` (its name in messages), `caller` (the
# folder it was started from) and stands at the top of the checkout.

# A path of the caller's, made absolute.
absolute() {
    case $1 in
    /*) printf '%s' "$1" ;;
    *) printf '%s/%s' "$caller" "$1" ;;
    esac
}

# Why a picture cannot go to FILE (absolute), or nothing when it can: its
# folder is there and takes new files, and what stands at FILE (through its
# links) is a regular file that may be written. A device, a FIFO or a folder
# is never replaced.
why_unwritable() {
    local file=$1 dir
    [ -n "$file" ] || { echo "an empty path"; return; }
    if [ -e "$file" ] || [ -L "$file" ]; then
        [ -f "$file" ] || { echo "not a regular file"; return; }
        [ -w "$file" ] || { echo "not writable"; return; }
        file=$(readlink -f -- "$file")
    fi
    dir=$(dirname -- "$file")
    [ -d "$dir" ] || { echo "no folder $dir"; return; }
    [ -w "$dir" ] || echo "the folder $dir takes no new file"
}

# One run at a time in an output folder: a second run is refused while the
# first holds the lock (the lock goes with the process).
hold_lock() { # lock file, the folder it guards
    mkdir -p "$(dirname "$1")"
    exec 9>>"$1"
    if ! flock -n 9; then
        echo "$name: another run is using $2; wait for it to end" >&2
        exit 1
    fi
}

# What is being done, on one line of a terminal rewritten in place.
progress() {
    if [ -t 2 ]; then
        printf '\r\033[K%s: %s (log: %s)' "$name" "$1" "$log" >&2
    fi
}
progress_end() {
    if [ -t 2 ]; then
        printf '\r\033[K' >&2
    fi
}

# The setup, the configure (once; the build configures again when the
# project's files change) and the build of the targets given, into $log; the
# build's progress from ninja's "[step/steps]" status. On failure the log's
# last lines go to standard error and the script ends.
build_quietly() {
    trap 'interrupted ""' INT TERM
    if ! build_into_log "$@"; then
        progress_end
        tail -n 40 "$log" >&2
        echo "$name: the setup or the build failed (all of it in $log)" >&2
        exit 1
    fi
    trap - INT TERM
    progress_end
}
build_into_log() {
    local target targets=()
    for target in "$@"; do targets+=(--target "$target"); done
    progress "setting up the machine"
    scripts/setup.sh >"$log" 2>&1 || return 1
    if [ ! -f build/default/build.ninja ]; then
        progress "configuring the build"
        cmake --preset default >>"$log" 2>&1 || return 1
    fi
    progress "building"
    NINJA_STATUS='[%f/%t] ' cmake --build --preset default -j "$(nproc)" "${targets[@]}" 2>&1 |
        while IFS= read -r line; do
            printf '%s\n' "$line" >>"$log"
            if [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  ]]; then
                progress "building: step ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]}"
            fi
        done
    return "${PIPESTATUS[0]}"
}

# Runs a program until it ends; Ctrl-C (or a TERM) ends it too, and the
# script says so, with `$interrupted_note`, and exits 130. The program's
# lines printed so far stay where they went.
run_to_end() {
    local child status=0
    trap 'interrupted "$child"' INT TERM
    "$@" &
    child=$!
    wait "$child" || status=$?
    trap - INT TERM
    return "$status"
}
interrupted() {
    trap - INT TERM
    if [ -n "$1" ]; then
        kill -TERM "$1" 2>/dev/null || true
        wait "$1" 2>/dev/null || true
    fi
    progress_end
    echo "$name: interrupted${interrupted_note:+; $interrupted_note}" >&2
    exit 130
}

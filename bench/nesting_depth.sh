#!/bin/sh
# SPDX-License-Identifier: MIT
# The deepest chain of nested arrays (each node's one child at index 0) that each
# recursing operation survives on an 8 MiB stack, per build, and the stack each level
# costs. Any failed probe (a crash, a sanitizer's report, a non-zero exit) is an overflow.
# Usage: bench/nesting_depth.sh [-I HEADER_ROOT] [-d SCRATCH_DIR] [-b BUILDS] [-m MAX_DEPTH]
#   HEADER_ROOT  the directory holding container/assoc_array.hpp (default: this repository)
#   BUILDS       space-separated names from the list below (default: all of them)
# Example: sh bench/nesting_depth.sh -b 'gcc-O0 clang-asan-O0'
set -eu

here=$(cd "$(dirname "$0")" && pwd)
headers=$(cd "$here/.." && pwd)
scratch=
builds=
max=4194304
while getopts I:d:b:m: opt; do
    case $opt in
        I) headers=$(cd "$OPTARG" && pwd) ;;
        d) scratch=$OPTARG ;;
        b) builds=$OPTARG ;;
        m) max=$OPTARG ;;
        *) exit 2 ;;
    esac
done
[ -f "$headers/container/assoc_array.hpp" ] || {
    echo "no container/assoc_array.hpp under $headers" >&2
    exit 2
}
if [ -z "$scratch" ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
else
    mkdir -p "$scratch"
fi

san='-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all'
# name, compiler, flags: the sanitizer builds as the presets make them, Debug being -O0 -g.
all_builds="gcc-O0|g++|-O0
gcc-O2|g++|-O2
clang-asan-O0|clang++|-O0 -g $san
clang-asan-O1|clang++|-O1 -g $san
clang-asan-O2|clang++|-O2 -g $san
gcc-asan-O0|g++|-O0 -g $san"
[ -n "$builds" ] || builds=$(printf '%s\n' "$all_builds" | cut -d'|' -f1)
ops='destroy copy equal print'
warn='-std=c++17 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror'

flags_of() { printf '%s\n' "$all_builds" | awk -F'|' -v n="$1" '$1 == n { print $2 "|" $3 }'; }

wait_all() { for p in $1; do wait "$p" || exit 1; done; }

compiling=
for b in $builds; do
    entry=$(flags_of "$b")
    [ -n "$entry" ] || { echo "unknown build: $b" >&2; exit 2; }
    cxx=${entry%%|*}
    flags=${entry#*|}
    # shellcheck disable=SC2086
    "$cxx" $warn $flags -I"$headers" "$here/nesting_depth.cpp" -o "$scratch/$b" &
    compiling="$compiling $!"
done
wait_all "$compiling"

# The probe's own shell gets the limit, so that ours keeps whatever it had. It waits
# rather than execs, so that its word of a crash goes where the probe's output goes.
# Every sh here has ulimit -s.
passes() {
    # shellcheck disable=SC3045
    (ulimit -s 8192 && timeout 300 "$@" || exit) >/dev/null 2>&1
}

# Doubling to the first failure, then halving the gap to within 1 % of the last pass.
deepest() {
    bin=$1
    op=$2
    passes "$bin" "$op" 1 || { echo "0 1"; return; }
    lo=1
    d=1024
    while [ "$d" -le "$max" ] && passes "$bin" "$op" "$d"; do
        lo=$d
        d=$((d * 2))
    done
    if [ "$d" -gt "$max" ]; then
        echo "$lo none"
        return
    fi
    hi=$d
    while [ $((hi - lo)) -gt $((lo / 100)) ] && [ $((hi - lo)) -gt 1 ]; do
        mid=$(((lo + hi) / 2))
        if passes "$bin" "$op" "$mid"; then lo=$mid; else hi=$mid; fi
    done
    echo "$lo $hi"
}

results="$scratch/results"
: >"$results"
for b in $builds; do
    pids=
    for op in $ops; do
        (
            # shellcheck disable=SC2046
            set -- $(deepest "$scratch/$b" "$op")
            lo=$1
            hi=$2
            # The failure must be the operation's: building the same chain alone passes.
            note=
            if [ "$hi" != none ] && ! passes "$scratch/$b" build "$hi"; then
                note=' (building the chain fails too)'
            fi
            echo "$b $op $lo $hi$note" >"$scratch/$b.$op"
        ) &
        pids="$pids $!"
    done
    wait_all "$pids"
    for op in $ops; do cat "$scratch/$b.$op" >>"$results"; done
done

printf '| build | operation | deepest passing | first failing | stack per level (B) |\n'
printf '|---|---|---:|---:|---:|\n'
awk '{
    note = ""; for (i = 5; i <= NF; ++i) note = note " " $i
    if ($4 == "none") printf "| %s | %s | >= %d | none up to the maximum | < %d |\n", $1, $2, $3, 8388608 / $3
    else if ($3 == 0) printf "| %s | %s | 0 | 1 | - |\n", $1, $2
    else printf "| %s | %s | %d | %d | %.0f%s |\n", $1, $2, $3, $4, 8388608 / $3, note
}' "$results"

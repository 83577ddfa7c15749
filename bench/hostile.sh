#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds from sets chosen to defeat a hash (keys that share one 32-bit fingerprint,
# indexes that are multiples of 2^16) against random sets of the same size and key
# length.
# Usage: hostile.sh BENCH_BINARY [extra benchmark flags]
set -eu
bench=$1
shift
printf '| set | n | implementation | colliding (ns) | random (ns) | colliding/random |\n'
printf '|---|---:|---|---:|---:|---:|\n'
sh "$(dirname "$0")/medians.sh" "$bench" '^Build(Colliding|Random)' "$@" | awk '
    { kind = $1; sub(/^Build(Colliding|Random)/, "", kind); t[$1, $2, $3] = $4
      if (!((kind, $2, $3) in seen)) { seen[kind, $2, $3]; order[++rows] = kind SUBSEP $2 SUBSEP $3 } }
    END {
        for (i = 1; i <= rows; ++i) {
            split(order[i], k, SUBSEP)
            hostile = t["BuildColliding" k[1], k[2], k[3]]; random = t["BuildRandom" k[1], k[2], k[3]]
            if (hostile == "" || random == "") continue
            label = k[2] == "Ours" ? "ours" : k[2] == "Indexed" ? "indexed" : "unordered_map"
            printf "| %s | %s | %s | %.0f | %.0f | %.2f |\n", tolower(k[1]), k[3], label, hostile, random, hostile / random
        }
    }' | sort -t'|' -k2,2 -k3,3n -k4,4

#!/bin/sh
# SPDX-License-Identifier: MIT
# Instructions per operation, ours against the floor, counted by callgrind: exact and
# repeatable where timings are noisy. Each count is the difference between a run of
# 2N and one of N iterations, divided by N, so setup cancels out; N grows as the
# operation shrinks, so that the library's own varying work stays below a percent.
# SUBJECT and BASE put others in the place of ours and the floor, e.g.
# SUBJECT=Indexed BASE=Ours for what the hash index costs or saves.
# Usage: [SUBJECT=…] [BASE=…] instructions.sh BENCH_BINARY [OPERATION_REGEX]
set -eu
bench=$1
ops=${2:-.}
subject=${SUBJECT:-Ours}
base=${BASE:-Floor}
sizes='16|256|4096'  # the reads also run at the sizes between, for the crossover plot
. "$(dirname "$0")/callgrind.sh"
count() { collected "$bench" "$@"; }  # benchmark name, iterations
me=$(echo "$subject" | tr 'A-Z' 'a-z') other=$(echo "$base" | tr 'A-Z' 'a-z')
printf '| operation | n | %s (instructions) | %s | %s/%s |\n|---|---:|---:|---:|---:|\n' \
    "$me" "$other" "$me" "$other"
"$bench" --benchmark_list_tests | grep -E "<$subject>/($sizes)\$" | grep -E "$ops" |
while read -r name; do
    op=${name%%<*}
    size=${name##*/}
    n=$(iterations "$name")
    floor="$op<$base>/$size"
    "$bench" --benchmark_list_tests | grep -qxF "$floor" || continue
    ours1=$(count "$name" "$n") ours2=$(count "$name" $((2 * n)))
    floor1=$(count "$floor" "$n") floor2=$(count "$floor" $((2 * n)))
    awk -v op="$op" -v size="$size" -v n="$n" -v o=$((ours2 - ours1)) -v f=$((floor2 - floor1)) \
        'BEGIN { printf "| %s | %s | %.0f | %.0f | %.3f |\n", op, size, o / n, f / n, o / f }'
done

#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the benchmarks with interleaved repetitions and prints, per operation and
# size, the ratio of our median time to the median of each alternative.
# Usage: ratios.sh BENCH_BINARY [extra benchmark flags]
set -eu
bench=$1
shift
sizes='16|256|4096'  # the reads also run at the sizes between, for the crossover plot
csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
"$bench" --benchmark_repetitions="${REPETITIONS:-7}" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_min_time="${MIN_TIME:-0.1}" \
    --benchmark_filter="/($sizes)\$" --benchmark_format=csv "$@" >"$csv" 2>/dev/null
awk -F, -v sizes="^($sizes)\$" '
    # name: "Op<Impl>/n_median"; column 4: real time
    $1 ~ /_median"?$/ {
        name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
        split(name, parts, /[<>\/]/)      # Op, Impl, "", n
        op = parts[1]; impl = parts[2]; n = parts[4]
        if (n !~ sizes) next              # a --benchmark_filter in the arguments wins over ours
        t[op, n, impl] = $4
        if (!((op, n) in seen)) { seen[op, n] = 1; order[++rows] = op SUBSEP n }
    }
    END {
        for (i = 1; i <= rows; ++i) {
            split(order[i], key, SUBSEP); op = key[1]; n = key[2]
            ours = t[op, n, "Ours"]
            printf "| %s | %s | %.1f | %.2f | %.2f | %.2f |\n", op, n, ours,
                ours / t[op, n, "Floor"], ours / t[op, n, "UnorderedMap"], ours / t[op, n, "Vector"]
        }
    }' "$csv" | sort -t'|' -k2,2 -k3,3n >"$csv.rows"
printf '| operation | n | ours (ns) | ours/floor | ours/unordered_map | ours/vector |\n'
printf '|---|---:|---:|---:|---:|---:|\n'
cat "$csv.rows"
rm -f "$csv.rows"

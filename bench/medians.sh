#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the benchmarks FILTER selects, with interleaved repetitions, and prints one
# line per benchmark: operation, implementation, size, median CPU time in ns.
# Usage: medians.sh BENCH_BINARY FILTER [extra benchmark flags]
set -eu
bench=$1
filter=$2
shift 2
"$bench" --benchmark_repetitions="${REPETITIONS:-7}" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_min_time="${MIN_TIME:-0.1}" \
    --benchmark_filter="$filter" --benchmark_format=csv "$@" 2>/dev/null |
    awk -F, '
        # name: "Op<Impl>/n_median" or "Op<Impl>/n:N_median"; column 4: CPU time in ns,
        # which leaves out the time another process held the core
        $1 ~ /_median"?$/ {
            name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
            split(name, parts, /[<>\/]/)  # Op, Impl, "", n
            n = parts[4]; sub(/^n:/, "", n)
            print parts[1], parts[2], n, $4
        }'

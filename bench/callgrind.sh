# SPDX-License-Identifier: MIT
# Sourced by the scripts that count instructions per operation with callgrind: each
# count is the difference between a run of 2N and one of N iterations, over N, so
# that setup cancels out; N grows as the operation shrinks, so that the library's own
# varying work stays below a percent.

# The N for benchmark NAME (Op<Impl>/size).
iterations() {
    _op=${1%%<*}
    _size=${1##*/}
    _n=$((819200 / _size))
    [ "$_op" = Build ] && _n=$((_n * 16 / _size))
    [ "$_n" -ge 1 ] || _n=1
    echo "$_n"
}

# Instructions callgrind collects for BINARY running benchmark NAME for N iterations.
collected() {  # binary, benchmark name, iterations
    ASSOC_ARRAY_BENCH_ITERATIONS=$3 valgrind --tool=callgrind --callgrind-out-file=/dev/null \
        "$1" --benchmark_filter="^$2/iterations:$3\$" 2>&1 >/dev/null |
        sed -n 's/.*Collected : //p'
}

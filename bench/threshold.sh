#!/bin/sh
# SPDX-License-Identifier: MIT
# Where the hash index starts to pay: reads and misses on arrays of 1 to 32 elements
# of one kind, hash-indexed against the plain array. For each operation it prints
# from which size on the indexed array stays faster, and the size at which a scan
# starts to cost more than a lookup in the table does (its median over the sizes
# that have a table, from 8 on, where its cost no longer depends on the size).
# Usage: threshold.sh BENCH_BINARY [extra benchmark flags]
set -eu
bench=$1
shift
sh "$(dirname "$0")/medians.sh" "$bench" '^Small[A-Za-z]+<(Ours|Indexed)>/' "$@" | awk '
    { t[$1, $2, $3] = $4; if ($3 + 0 > last) last = $3 + 0 }
    function median(op,    n, k, v, i, j, x) {
        k = 0
        for (n = 8; n <= last; ++n) if ((op, "Indexed", n) in t) v[++k] = t[op, "Indexed", n]
        for (i = 2; i <= k; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { x = v[j]; v[j] = v[j - 1]; v[j - 1] = x }
        return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
    }
    END {
        split("SmallReadKey SmallReadIndex SmallMissKey SmallMissIndex", ops, " ")
        printf "| n | read key: plain (ns) | indexed | read index: plain | indexed |"
        printf " miss key: plain | indexed | miss index: plain | indexed |\n"
        printf "|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n"
        for (n = 1; n <= last; ++n) {
            printf "| %d |", n
            for (i = 1; i <= 4; ++i) printf " %.1f | %.1f |", t[ops[i], "Ours", n], t[ops[i], "Indexed", n]
            printf "\n"
        }
        printf "\n"
        for (i = 1; i <= 4; ++i) {
            op = ops[i]; table = median(op); wins = ""; scan = ""
            for (n = last; n >= 1 && t[op, "Indexed", n] < t[op, "Ours", n]; --n) wins = n
            for (n = 1; n <= last && scan == ""; ++n) if (t[op, "Ours", n] > table) scan = n
            printf "%s: indexed faster from n = %s on; a table lookup takes %.1f ns, which a scan exceeds from n = %s on\n",
                op, wins == "" ? "(never)" : wins, table, scan == "" ? "(beyond " last ")" : scan
        }
    }'

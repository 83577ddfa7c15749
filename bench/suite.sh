#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs assoc_array_suite_bench ROUNDS times, every benchmark of every implementation in
# a process of its own, and prints a markdown table: per workload, the median ns per
# operation of each implementation, ours over node_hash_map and over unordered_map,
# and the heap held at the end of the fill where it is measured.
# Usage: [FILTER=REGEX] [SUITE_SCALE=S] suite.sh SUITE_BENCH_BINARY [ROUNDS]
# FILTER is matched against "Workload/args", e.g. FILTER=Churn or FILTER='^FindInt/2000/'.
set -eu
bench=$1
rounds=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "Workload<Impl>/args/iterations:1/manual_time" -> name, workload/args, impl
"$bench" --benchmark_list_tests=true | awk '
    {
        workload = $0; sub(/<.*/, "", workload)
        impl = $0; sub(/^[^<]*</, "", impl); sub(/>.*/, "", impl)
        args = $0; sub(/^[^>]*>/, "", args); sub(/\/iterations:.*$/, "", args)
        sub(/\/manual_time$/, "", args)
        row = workload args
        if (row ~ ENVIRON["FILTER"]) print $0, row, impl
    }' >"$work/list"
[ -s "$work/list" ] || { echo "suite.sh: no benchmark matches FILTER" >&2; exit 1; }
rows=$(awk '!seen[$2]++ { print $2 }' "$work/list")
impls=$(awk '!seen[$3]++ { print $3 }' "$work/list")
# Every other round the other way round, so that no implementation always runs right
# after the same neighbour.
backwards=$(printf '%s\n' "$impls" | awk '{ a[NR] = $0 } END { for (i = NR; i > 0; --i) print a[i] }')

: >"$work/results"
round=1
while [ "$round" -le "$rounds" ]; do
    if [ $((round % 2)) -eq 1 ]; then order=$impls; else order=$backwards; fi
    for row in $rows; do
        for impl in $order; do
            name=$(awk -v row="$row" -v impl="$impl" '$2 == row && $3 == impl { print $1; exit }' \
                "$work/list")
            [ -n "$name" ] || continue
            printf 'round %s/%s: %s\n' "$round" "$rounds" "$name" >&2
            if ! "$bench" --benchmark_filter="^$name\$" --benchmark_format=csv \
                >"$work/out" 2>"$work/err"; then
                echo "suite.sh: $name failed:" >&2
                cat "$work/err" >&2
                continue
            fi
            # Columns by header name; counters come quoted.
            awk -F, -v row="$row" -v impl="$impl" '
                { gsub(/"/, "") }
                !header { for (i = 1; i <= NF; ++i) col[$i] = i; header = 1; next }
                ("error_occurred" in col) && $col["error_occurred"] == "true" {
                    print "suite.sh: " $1 ": " $col["error_message"] | "cat >&2"
                    next
                }
                {
                    unit = $col["time_unit"]
                    ns = $col["real_time"] * \
                        (unit == "us" ? 1e3 : unit == "ms" ? 1e6 : unit == "s" ? 1e9 : 1)
                    heap = ("heap_bytes" in col) ? $col["heap_bytes"] : "-"
                    print row, impl, ns / $col["ops"], heap
                }' "$work/out" >>"$work/results"
        done
    done
    round=$((round + 1))
done

cpu=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
printf 'Medians of %s rounds, ns per operation; SUITE_SCALE=%s; %s\n\n' "$rounds" \
    "${SUITE_SCALE:-1}" "${cpu:-processor unknown}"
printf '| workload | Ours | NodeHashMap | FlatHashMap | UnorderedMap | OrderedMap |'
printf ' Ours/NodeHashMap | Ours/UnorderedMap | Ours MiB | NodeHashMap MiB | floor | Ours/floor |\n'
printf '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n'
printf '%s\n' "$rows" >"$work/rows"
awk '
    phase != 2 {
        k = $1 SUBSEP $2
        t[k, ++nt[k]] = $3
        if ($4 != "-") h[k, ++nh[k]] = $4
        next
    }
    function median(a, k, n,    i, j, v, s) {
        if (n == 0) return ""
        for (i = 1; i <= n; ++i) s[i] = a[k, i]
        for (i = 2; i <= n; ++i) {
            v = s[i]
            for (j = i - 1; j > 0 && s[j] > v; --j) s[j + 1] = s[j]
            s[j + 1] = v
        }
        return n % 2 ? s[(n + 1) / 2] : (s[n / 2] + s[n / 2 + 1]) / 2
    }
    function cell(v) { return v == "" ? "–" : sprintf(v < 10 ? "%.2f" : "%.1f", v) }
    function ratio(a, b) { return a == "" || b == "" || b == 0 ? "–" : sprintf("%.2f", a / b) }
    function mib(v) {
        if (v == "") return "–"
        v /= 1048576
        return sprintf(v >= 10 ? "%.1f" : v >= 0.1 ? "%.2f" : "%.4f", v)
    }
    {
        row = $1
        line = "| " row
        for (i = 1; i <= 5; ++i) {
            m[i] = median(t, row SUBSEP name[i], nt[row, name[i]])
            line = line " | " cell(m[i])
        }
        line = line " | " ratio(m[1], m[2]) " | " ratio(m[1], m[4])
        line = line " | " mib(median(h, row SUBSEP "Ours", nh[row, "Ours"]))
        line = line " | " mib(median(h, row SUBSEP "NodeHashMap", nh[row, "NodeHashMap"]))
        # The layout alone, where it is measured: the floor under ours.
        floor = median(t, row SUBSEP "Floor", nt[row, "Floor"])
        line = line " | " cell(floor) " | " ratio(m[1], floor) " |"
        print line
    }
    BEGIN { split("Ours NodeHashMap FlatHashMap UnorderedMap OrderedMap", name, " ") }
' "$work/results" phase=2 "$work/rows"

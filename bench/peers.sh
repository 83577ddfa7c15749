#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs assoc_array_peers_bench with interleaved repetitions (medians.sh) and prints
# three tables: per operation and size, the medians of the hash-indexed array, the
# unordered_map and abseil's node_hash_map with the ratios ours/map and ours/abseil
# (builds per element); the heap bytes per element; and the ratios of the cliffs.
# Pin it to one core of a shared machine: taskset -c N sh peers.sh BINARY
# Usage: [REPETITIONS=7] [MIN_TIME=0.1] peers.sh PEERS_BENCH_BINARY [extra benchmark flags]
set -eu
bench=$1
shift
here=$(dirname "$0")
medians=$(mktemp)
heap=$(mktemp)
trap 'rm -f "$medians" "$heap"' EXIT
sh "$here/medians.sh" "$bench" '-^HeapBytes' "$@" >"$medians"
# The heap counts repeat exactly: one run is enough.
"$bench" --benchmark_filter='^HeapBytes' --benchmark_format=csv "$@" 2>/dev/null >"$heap"

printf '| operation | n | indexed (ns) | unordered_map (ns) | abseil (ns) | indexed/map | indexed/abseil |\n'
printf '|---|---:|---:|---:|---:|---:|---:|\n'
awk '
    $2 == "Indexed" || $2 == "UnorderedMap" || $2 == "Abseil" {
        t[$1, $3, $2] = $4
        if (!(($1, $3) in seen)) { seen[$1, $3]; order[++n] = $1 SUBSEP $3 }
    }
    function cell(v) { return v == "" ? "–" : sprintf(v < 10 ? "%.2f" : "%.1f", v) }
    function ratio(a, b) { return a == "" || b == "" ? "–" : sprintf("%.2f", a / b) }
    END {
        for (i = 1; i <= n; ++i) {
            split(order[i], k, SUBSEP)
            if (!((k[1], k[2], "UnorderedMap") in t)) continue  # a cliff, not a peer
            per = k[1] ~ /^Build/ ? k[2] : 1  # a build is timed whole
            ours = (k[1], k[2], "Indexed") in t ? t[k[1], k[2], "Indexed"] / per : ""
            map = t[k[1], k[2], "UnorderedMap"] / per
            absl = (k[1], k[2], "Abseil") in t ? t[k[1], k[2], "Abseil"] / per : ""
            op = k[1] (per > 1 ? " (per element)" : "")
            printf "| %s | %s | %s | %s | %s | %s | %s |\n", op, k[2], cell(ours), cell(map),
                cell(absl), ratio(ours, map), ratio(ours, absl)
        }
    }' "$medians" | sort -t'|' -k2,2 -k3,3n

printf '\n| heap bytes per element | n | indexed | plain | unordered_map | abseil |\n'
printf '|---|---:|---:|---:|---:|---:|\n'
awk -F, '
    NR == 1 { for (i = 1; i <= NF; ++i) if ($i ~ /bytes_per_element/) column = i; next }
    column && $1 ~ /^"HeapBytes</ {
        name = $1; gsub(/"/, "", name)
        split(name, part, /[<>\/]/)  # Op, Impl, "", n
        b[part[4], part[2]] = $column
        if (!(part[4] in seen)) { seen[part[4]]; size[++n] = part[4] }
    }
    function cell(v) { return v == "" ? "–" : sprintf("%.1f", v) }
    END {
        for (i = 1; i <= n; ++i) {
            s = size[i]
            printf "| live blocks, usable size + 8 | %s | %s | %s | %s | %s |\n", s,
                cell(b[s, "Indexed"]), cell(b[s, "Plain"]), cell(b[s, "UnorderedMap"]),
                cell(b[s, "Abseil"])
        }
    }' "$heap"

printf '\n| cliff | n | measured (ns) | control (ns) | measured/control | goal |\n'
printf '|---|---:|---:|---:|---:|---:|\n'
awk '
    { t[$1, $2, $3] = $4 }
    function row(label, n, a, b, goal) {
        if (a == "" || b == "") return
        printf "| %s | %s | %.1f | %.1f | %.2f | %s |\n", label, n, a, b, a / b, goal
    }
    END {
        row("set+remove, 1,000,000-byte head key / 1-byte", "–",
            t["HeadKeySetRemove", "Indexed", 1000000], t["HeadKeySetRemove", "Indexed", 1], "≤ 2")
        row("removeIf all, 4 KiB keys, indexed / plain", 20000,
            t["RemoveIfAll", "Indexed", 20000], t["RemoveIfAll", "Plain", 20000], "≤ 1.5")
        row("erase loop, 4 KiB keys, indexed / plain", 20000,
            t["EraseAll", "Indexed", 20000], t["EraseAll", "Plain", 20000], "≤ 1.5")
        row("fill 20 + clear, after 1,000,000 / fresh after as many frees", 20,
            t["ClearAfterMillion", "Indexed", 20], t["ClearFresh", "Indexed", 20], "–")
    }' "$medians"

#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the benchmarks with interleaved repetitions and prints, per operation and
# size, the ratio of our median time to the median of each alternative.
# SUBJECT=Indexed puts the hash-indexed array in our place (the unindexed one is then
# an alternative, and so is abseil's map where the binary has it); SIZES widens the
# sizes, e.g. SIZES='16|256|4096|100000|1000000'.
# Usage: [SUBJECT=…] [SIZES=…] ratios.sh BENCH_BINARY [extra benchmark flags]
set -eu
bench=$1
shift
subject=${SUBJECT:-Ours}
sizes=${SIZES:-16|256|4096}  # the reads also run at the sizes between, for the plot
alternatives='Ours Floor UnorderedMap Vector'
# Abseil's map, where the binary has it, only beside the hash index, its peer: the
# plain array's table keeps its columns.
if [ "$subject" = Indexed ] && "$bench" --benchmark_list_tests | grep -q '<Abseil>/'; then
    alternatives="$alternatives Abseil"
fi
# shellcheck disable=SC2086 # the alternatives are words
others=$(printf '%s\n' $alternatives | grep -vx "$subject" | tr '\n' ' ')
impls=$(printf '%s|' "$subject" $others)
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
sh "$(dirname "$0")/medians.sh" "$bench" "<(${impls%|})>/($sizes)\$" "$@" |
    awk -v sizes="^($sizes)\$" -v subject="$subject" -v others="$others" '
        $3 ~ sizes { t[$1, $3, $2] = $4; if (!(($1, $3) in seen)) { seen[$1, $3]; order[++n] = $1 SUBSEP $3 } }
        END {
            count = split(others, other, " ")
            for (i = 1; i <= n; ++i) {
                split(order[i], key, SUBSEP)
                if (!((key[1], key[2], subject) in t)) continue
                ours = t[key[1], key[2], subject]
                line = sprintf("| %s | %s | %.1f |", key[1], key[2], ours)
                shown = 0
                for (j = 1; j <= count; ++j) {
                    if ((key[1], key[2], other[j]) in t) {
                        r = ours / t[key[1], key[2], other[j]]  # two digits even when small
                        line = line sprintf(r < 0.1 ? " %.2g |" : " %.2f |", r); ++shown
                    } else {
                        line = line " – |"
                    }
                }
                if (shown) print line
            }
        }' | sort -t'|' -k2,2 -k3,3n >"$rows"
label() { case $1 in Ours) echo ours ;; UnorderedMap) echo unordered_map ;; *) echo "$1" | tr 'A-Z' 'a-z' ;; esac; }
me=$(label "$subject")
header="| operation | n | $me (ns) |"
rule='|---|---:|---:|'
for other in $others; do
    header="$header $me/$(label "$other") |"
    rule="$rule---:|"
done
printf '%s\n%s\n' "$header" "$rule"
cat "$rows"

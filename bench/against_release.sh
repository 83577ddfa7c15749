#!/bin/sh
# SPDX-License-Identifier: MIT
# The plain array of the work tree's header against that of an earlier commit: the
# work tree's assoc_array_bench.cpp is built twice, once with each header, as the
# bench preset builds it. Prints, per operation and size, instructions per operation
# (callgrind, as instructions.sh counts them) and the medians of alternated runs,
# new/old; then the hash-indexed array against the plain one at 16 elements.
# Pin it to one core of a shared machine: taskset -c N sh against_release.sh REF
# SUBJECT=Indexed puts the hash-indexed array in the first table's place; its seed is
# then fixed (ASSOC_ARRAY_HASH_SEED), so that both builds probe alike.
# Usage: [ROUNDS=7] [MIN_TIME=0.1] [CXX=c++] [SUBJECT=Ours] against_release.sh REF
set -eu
ref=$1
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rounds=${ROUNDS:-7}
cxx=${CXX:-c++}
subject=${SUBJECT:-Ours}

# The bench preset's flags: a Release build, and the loop alignment of bench/CMakeLists.txt.
flags="-std=c++17 -O3 -DNDEBUG"
[ "$subject" = Ours ] || flags="$flags -DASSOC_ARRAY_HASH_SEED=0x9e3779b97f4a7c15"
if echo 'int main() {}' | "$cxx" -falign-loops=64 -x c++ -o /dev/null - 2>/dev/null; then
    flags="$flags -falign-loops=64"
fi
mkdir -p "$tmp/old/container" "$tmp/new/container"
git -C "$root" show "$ref:container/assoc_array.hpp" >"$tmp/old/container/assoc_array.hpp"
# A copy, so that an edit during the run cannot change what is measured.
cp "$root/container/assoc_array.hpp" "$tmp/new/container/assoc_array.hpp"
for side in old new; do
    # shellcheck disable=SC2086 # the flags are words
    "$cxx" $flags -I "$tmp/$side" "$root/bench/assoc_array_bench.cpp" -o "$tmp/$side/bench" \
        -lbenchmark_main -lbenchmark -lpthread
done

ops='ReadKey ReadIndex ContainsMissKey ContainsMissIndex UpdateKey UpdateIndex Build Walk'
# What is measured: ours at three sizes, and the hash index against it at 16.
# An older header may lack the hash index, and its binary those benchmarks.
listed=$tmp/listed
for side in old new; do "$tmp/$side/bench" --benchmark_list_tests >"$tmp/$side/listed"; done
cat "$tmp/old/listed" "$tmp/new/listed" >"$listed"
names=$tmp/names
: >"$names"
for op in $ops; do
    for size in 16 256 4096; do echo "$op<$subject>/$size"; done >>"$names"
done
grep -E '^[A-Za-z]+<Indexed>/16$' "$listed" >>"$names" || true
grep -E '^[A-Za-z]+<Indexed>/16$' "$listed" | sed 's/<Indexed>/<Ours>/' >>"$names" || true
sort -u "$names" -o "$names"
filter="^($(sed 's/[<>]/./g' "$names" | paste -sd '|' -))\$"

# Instructions: the difference of runs of 2N and N iterations, over N.
. "$root/bench/callgrind.sh"
instructions=$tmp/instructions
: >"$instructions"
while read -r name; do
    n=$(iterations "$name")
    for side in old new; do
        : >"$tmp/$side.1"
        : >"$tmp/$side.2"
        if grep -qxF "$name" "$tmp/$side/listed"; then
            collected "$tmp/$side/bench" "$name" "$n" >"$tmp/$side.1" &
            collected "$tmp/$side/bench" "$name" $((2 * n)) >"$tmp/$side.2" &
        fi
    done
    wait
    for side in old new; do
        one=$(cat "$tmp/$side.1") two=$(cat "$tmp/$side.2")
        if [ -n "$one" ] && [ -n "$two" ]; then
            echo "$name $side $((two - one)) $n" >>"$instructions"
        fi
    done
done <"$names"

# Times: the two binaries in turn, so that both see the machine alike.
times=$tmp/times
: >"$times"
round=0
while [ "$round" -lt "$rounds" ]; do
    for side in old new; do
        "$tmp/$side/bench" --benchmark_filter="$filter" --benchmark_format=csv \
            --benchmark_min_time="${MIN_TIME:-0.1}" 2>/dev/null |
            awk -F, -v side="$side" '$1 ~ /^"/ { gsub(/"/, "", $1); print $1, side, $4 }' >>"$times"
    done
    round=$((round + 1))
done

# Lines of "name side instructions iterations", then "name side time" once per round.
awk -v ops="$ops" -v subject="$subject" '
    BEGIN {
        label["ReadKey"] = "keyed hit"; label["ReadIndex"] = "index hit"
        label["ContainsMissKey"] = "keyed miss"; label["ContainsMissIndex"] = "index miss"
        label["UpdateKey"] = "keyed update"; label["UpdateIndex"] = "index update"
        label["Build"] = "build"; label["Walk"] = "walk"
    }
    function median(key,    n, i, j, v, tmp) {
        n = split(samples[key], v, " ")
        for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { tmp = v[j]; v[j] = v[j - 1]; v[j - 1] = tmp }
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    function ratio(a, b) { return a == "" || b == "" || b == 0 ? "–" : sprintf("%.3f", a / b) }
    function num(v, digits) { return v == "" ? "–" : sprintf("%." digits "f", v) }
    FILENAME == ARGV[1] { count[$1, $2] = $3 / $4; next }
    { samples[$1, $2] = samples[$1, $2] " " $3 }
    END {
        for (key in samples) time[key] = median(key)
        print "| operation | n | instructions new | old | new/old | time new (ns) | old (ns) | new/old |"
        print "|---|---:|---:|---:|---:|---:|---:|---:|"
        split(ops, op, " ")
        for (i = 1; i in op; ++i) {
            for (s = 16; s <= 4096; s *= 16) {
                name = op[i] "<" subject ">/" s
                printf "| %s | %d | %s | %s | %s | %s | %s | %s |\n", label[op[i]], s,
                    num(count[name, "new"], 0), num(count[name, "old"], 0),
                    ratio(count[name, "new"], count[name, "old"]),
                    num(time[name, "new"], 1), num(time[name, "old"], 1),
                    ratio(time[name, "new"], time[name, "old"])
            }
        }
        print ""
        print "| operation at 16 | instructions indexed/ours new | old | time indexed/ours new | old |"
        print "|---|---:|---:|---:|---:|"
        for (key in count) {
            split(key, k, SUBSEP)
            if (k[1] !~ /<Indexed>\/16$/ || k[2] != "new") continue
            o = k[1]; sub(/<Indexed>/, "<Ours>", o)
            row = k[1]; sub(/<.*/, "", row)
            rows[row] = sprintf("| %s | %s | %s | %s | %s |", row,
                ratio(count[k[1], "new"], count[o, "new"]), ratio(count[k[1], "old"], count[o, "old"]),
                ratio(time[k[1], "new"], time[o, "new"]), ratio(time[k[1], "old"], time[o, "old"]))
        }
        n = 0
        for (row in rows) sorted[++n] = row
        for (i = 2; i <= n; ++i) for (j = i; j > 1 && sorted[j - 1] > sorted[j]; --j) { t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t }
        for (i = 1; i <= n; ++i) print rows[sorted[i]]
    }' "$instructions" "$times"

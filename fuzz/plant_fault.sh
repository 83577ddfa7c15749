#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Plants one fault in a scratch copy of the header, then measures who finds it: the
# unit tests, the corpus replay, and the fuzzer from an empty corpus with seeds 1, 2
# and 3 (in parallel), printing each seed's time to find.
#
#   fuzz/plant_fault.sh [--seconds N] [--no-unit-tests] [--keep] FAULT
#
# FAULT is a sed script (*.sed), a patch (*.patch, -p1 from the project root) or a
# sed expression, applied to container/assoc_array.hpp of the copy; `none` measures
# the header as it is. The copy is the committed tree with the work tree's fuzz/.
set -euo pipefail

seconds=60
unit_tests=1
keep=0
while [ $# -gt 1 ]; do
    case "$1" in
        --seconds) seconds=$2; shift 2 ;;
        --no-unit-tests) unit_tests=0; shift ;;
        --keep) keep=1; shift ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
[ $# -eq 1 ] || { sed -n '5,10s/^# \{0,1\}//p' "$0" >&2; exit 2; }
fault=$1

root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
if [ "$keep" = 0 ]; then trap 'rm -rf "$scratch"' EXIT; fi
# Others' edits in progress stay out; the fuzzer's own do not.
git -C "$root" archive HEAD | tar -C "$scratch" -xf -
rm -rf "$scratch/fuzz"
tar -C "$root" -cf - fuzz | tar -C "$scratch" -xf -
header=$scratch/container/assoc_array.hpp
cp "$header" "$scratch/original.hpp"
case "$fault" in
    none) ;;
    *.sed) sed -i -f "$fault" "$header" ;;
    *.patch) patch -s -p1 -d "$scratch" <"$fault" ;;
    *) sed -i -e "$fault" "$header" ;;
esac
if [ "$fault" != none ] && cmp -s "$header" "$scratch/original.hpp"; then
    echo "the fault changed nothing in the header" >&2
    exit 1
fi
echo "fault: $fault"
diff -u "$scratch/original.hpp" "$header" | sed -n '3,$p' | grep '^[-+]' || true

cd "$scratch"
# A fault may well warn; it is measured all the same.
cmake --preset fuzz -DASSOC_ARRAY_WARNINGS_AS_ERRORS=OFF >/dev/null
if ! cmake --build --preset fuzz >build.log 2>&1; then
    tail -20 build.log
    echo "the fuzzer does not build with this fault"
    exit 1
fi

# Each seed from its own empty corpus; a hang of 10 s counts as a find.
fuzzer=$scratch/build/fuzz/fuzz/assoc_array_fuzz
for seed in 1 2 3; do
    mkdir -p "run$seed/corpus"
    (
        cd "run$seed"
        start=$(date +%s.%N)
        status=0
        "$fuzzer" -seed="$seed" -max_total_time="$seconds" -timeout=10 -artifact_prefix=./ \
            corpus >log 2>&1 || status=$?
        end=$(date +%s.%N)
        echo "$status $(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" >result
    ) &
done

if [ "$unit_tests" = 1 ]; then
    cmake --preset dev -DASSOC_ARRAY_WARNINGS_AS_ERRORS=OFF >/dev/null
    if cmake --build --preset dev -j 3 >dev.log 2>&1; then
        ctest --test-dir build/dev -E '^fuzz_corpus_replay$' -j 3 --timeout 120 >unit.log 2>&1 || true
        failed=$(sed -n '/tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' unit.log |
            sed 's/  #.*//' | paste -sd ' ')
        if [ -n "$failed" ]; then
            echo "unit tests: caught, by $failed"
        else
            echo "unit tests: not caught ($(grep -o '[0-9]*% tests passed.*' unit.log | head -1))"
        fi
        if ctest --test-dir build/dev -R '^fuzz_corpus_replay$' --timeout 120 >replay.log 2>&1; then
            echo "corpus replay: not caught"
        else
            echo "corpus replay: caught"
        fi
    else
        grep -m 3 'error' dev.log || tail -5 dev.log
        echo "unit tests: caught, as a build failure"
    fi
fi

wait
for seed in 1 2 3; do
    read -r status elapsed <"run$seed/result"
    if [ "$status" = 0 ]; then
        printf 'seed %d: not found in %d s\n' "$seed" "$seconds"
    else
        why=$(grep -m 1 -E 'container and model differ|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|counting heap|AssocArray:' \
            "run$seed/log" || true)
        printf 'seed %d: found in %.1f s: %s\n' "$seed" "$elapsed" "${why:-exit status $status}"
    fi
done
if [ "$keep" = 1 ]; then echo "kept: $scratch"; fi

#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the demo as a user would and checks its exact output, silence on standard
# error and exit status: without arguments, with some, and with no environment.
set -u
demo=$1
expected='123-nov-1972Tolbern23-nov-1972twenty oneTolbern'
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
failures=0

check() {
    name=$1
    shift
    "$@" >"$out" 2>"$err"
    status=$?
    if [ "$status" -ne 0 ]; then
        echo "$name: exit status $status"; failures=$((failures + 1))
    fi
    if [ "$(printf '%s' "$expected")" != "$(cat "$out")" ] || [ "$(wc -c <"$out")" -ne ${#expected} ]; then
        echo "$name: unexpected output:"; cat "$out"; echo; failures=$((failures + 1))
    fi
    if [ -s "$err" ]; then
        echo "$name: wrote to standard error:"; cat "$err"; failures=$((failures + 1))
    fi
}

check "no arguments" "$demo"
check "arguments" "$demo" one --two 3 '' "four five"
check "empty environment" env -i "$demo"
check "both" env -i "$demo" x y
[ "$failures" -eq 0 ] && echo "demo output and status as expected"
exit "$failures"

#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the pretty-printer check in gdb on the given program; exit 77 skips it.
set -u
here=$(cd "$(dirname "$0")" && pwd)
program=$1
summary='^[0-9]+ passed, [0-9]+ failed$'

if ! command -v gdb >/dev/null 2>&1; then
    echo "gdb not found"
    echo "0 passed, 0 failed"
    # A CI machine must have it: there, a missing gdb is a failure, not a skip.
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT
gdb -nx -batch -iex "set auto-load off" \
    -ex "source $here/assoc_array_printers.py" \
    -x "$here/check_printers.py" "$program" >"$out" 2>&1
status=$?

# The closing line comes last even if gdb wrote after it, or never got to it.
grep -Ev "$summary" "$out"
line=$(grep -E "$summary" "$out" | tail -n 1)
if [ -z "$line" ]; then
    echo "gdb exited with status $status before any result"
    line='0 passed, 0 failed'
fi
echo "$line"
passed=${line%% passed*}
case $line in
    *", 0 failed") [ "$status" -eq 0 ] && [ "$passed" -gt 0 ] && exit 0 ;;
esac
exit 1

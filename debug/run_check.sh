#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the printer checks in gdb or lldb on a program built -O0 -g and on one built
# -O2 -g (or `none`), then prints "<debugger>: N passed, N failed". Exit 77 skips.
set -u
here=$(cd "$(dirname "$0")" && pwd)
debugger=$1
program=$2
optimised=$3
summary='^[0-9]+ passed, [0-9]+ failed$'
# The checks import a module from the source tree: no bytecode is written there.
export PYTHONDONTWRITEBYTECODE=1

skip() {
    echo "$debugger check skipped: $1"
    # A CI machine must run it: there, a skip is a failure.
    [ "${CI:-}" = true ] && echo "with CI=true, a skipped check fails"
    echo "$debugger: 0 passed, 0 failed"
    [ "${CI:-}" = true ] && exit 1
    exit 77
}

# The directory holding LLDB's Python module: Debian 12's `lldb -P` names one that
# does not exist, and LLVM's own tree beside the real binary has it.
lldb_python() {
    real=$(readlink -f "$1")
    for dir in "$("$1" -P 2>/dev/null)" "${real%/bin/*}"/lib/python3*/dist-packages; do
        if [ -f "$dir/lldb/embedded_interpreter.py" ]; then
            echo "$dir"
            return 0
        fi
    done
    return 1
}

case $debugger in
gdb)
    command -v gdb >/dev/null 2>&1 || skip "gdb not found"
    ;;
lldb)
    lldb=$(command -v lldb || command -v lldb-14) || skip "lldb not found"
    python=$(lldb_python "$lldb") || skip "LLDB's Python module not found"
    PYTHONPATH=$python${PYTHONPATH:+:$PYTHONPATH}
    export PYTHONPATH
    ;;
*)
    echo "usage: $0 gdb|lldb program optimised-program|none"
    exit 2
    ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/out
# The scripts as cmake --install lays them out, where the LLDB module finds the
# GDB script in ../gdb.
mkdir "$work/gdb" "$work/lldb"
cp "$here/assoc_array_printers.py" "$work/gdb/"
cp "$here/assoc_array_lldb.py" "$work/lldb/"

# $1: the program, $2: 1 if optimised. The output goes to a file: lldb spins when
# its pipe closes early.
check() {
    if [ "$debugger" = gdb ]; then
        ASSOC_ARRAY_CHECK_OPTIMISED=$2 gdb -nx -batch -iex "set auto-load off" \
            -ex "source $work/gdb/assoc_array_printers.py" -x "$here/check_gdb.py" "$1"
    else
        ASSOC_ARRAY_CHECK_OPTIMISED=$2 "$lldb" --no-lldbinit --batch \
            -o "command script import $work/lldb/assoc_array_lldb.py" \
            -o "command script import $here/check_lldb.py" -- "$1"
    fi
}

# $1: how it was built, $2: the program or `none`, $3: 1 if optimised. Adds to the
# counts.
run() {
    if [ "$2" = none ]; then
        echo "no clang++: the $1 -g program was not built"
        failed=$((failed + 1))
        return
    fi
    if [ ! -x "$2" ]; then
        echo "no program at $2"
        failed=$((failed + 1))
        return
    fi
    check "$2" "$3" >"$out" 2>&1 </dev/null
    status=$?
    if grep -q '^could not run the program' "$out"; then
        cat "$out"
        skip "$debugger could not run the program"
    fi
    # The closing line comes last even if the debugger wrote after it.
    grep -Ev "$summary" "$out"
    line=$(grep -E "$summary" "$out" | tail -n 1)
    if [ -z "$line" ]; then
        echo "$debugger exited with status $status before any result"
        line='0 passed, 1 failed'
    elif [ "$status" -ne 0 ] && [ "${line#*, }" = "0 failed" ]; then
        echo "$debugger exited with status $status"
        line="${line%%,*}, 1 failed"
    fi
    echo "$1 -g program: $line"
    tail=${line##*, }
    passed=$((passed + ${line%% passed*}))
    failed=$((failed + ${tail%% *}))
}

passed=0
failed=0
run -O0 "$program" 0
run -O2 "$optimised" 1
echo "$debugger: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]

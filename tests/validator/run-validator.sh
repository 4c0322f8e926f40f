#!/usr/bin/env bash
# Steinberg's VST3 validator, extensive checks, on the built bundle. Every check passes but one:
# "Scan Programs", which fails because the plug-in's one program has no name, as designed.
set -euo pipefail
validator=$1
bundle=$2
expectedFailure="Scan Programs"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$validator" -e "$bundle" >"$log" 2>&1 || status=$?

# The checks that failed: the bracketed name before each "[XXXXXXX Failed]".
failed=$(awk '/^\[XXXXXXX Failed\]$/ { print name; next }
              /^\[.*\]$/ && !/^\[Succeeded\]$/ { name = substr($0, 2, length($0) - 2) }' "$log")
result=$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed' "$log" || true)

problem=""
if [ -z "$result" ] || { [ "$status" -ne 0 ] && [ "$status" -ne 255 ]; }; then
    problem="the validator ended with status $status before its result"
elif [ "$failed" != "$expectedFailure" ]; then
    problem="failed checks: ${failed:-none}; expected: $expectedFailure"
elif ! grep -q "^ERROR: Programlist 000->Program 000: has no name!!!$" "$log"; then
    problem="\"$expectedFailure\" failed for another reason than the nameless program"
fi
if [ -n "$problem" ]; then
    cat "$log"
    echo "validator: $problem" >&2
    exit 1
fi
echo "validator: $result (the one failure: the nameless program)"

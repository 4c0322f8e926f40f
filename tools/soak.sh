#!/usr/bin/env bash
# The host fuzzer for a while in both sanitizer trees, on both formats at once, each run from
# its own seeds: tools/soak.sh ASAN_TREE TSAN_TREE SECONDS SEED. Each run's log is
# TREE/soak-FORMAT.log; its last line (sequences, steps, calls, findings) is printed at the end.
set -euo pipefail
asanTree=$1 tsanTree=$2 seconds=$3 seed=$4

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
runs=()
for tree in "$asanTree" "$tsanTree"; do
    for format in vst3 lv2; do
        # the built bundles' places (VST3_BUNDLE, VST3_ARCH, LV2_BUNDLE)
        . "$tree/packaging/build.env"
        plugin="$VST3_BUNDLE/Contents/$VST3_ARCH-linux/BraKMOR Vesk Distortion.so"
        [ "$format" = lv2 ] && plugin="$LV2_BUNDLE"
        "$tree/tests/VeskHostFuzzer" --format "$format" --plugin "$plugin" --seconds "$seconds" --seed "$seed" \
            --sequences 0 >"$tree/soak-$format.log" 2>&1 &
        runs+=("$!")
    done
done
# Any run with a finding fails the soak (a bare wait would return 0 whatever the runs returned).
status=0
for run in "${runs[@]}"; do
    wait "$run" || status=1
done
for tree in "$asanTree" "$tsanTree"; do
    for format in vst3 lv2; do
        echo "$tree: $(tail -1 "$tree/soak-$format.log")"
    done
done
exit "$status"

#!/bin/sh
# Runs a fuzzer for a bounded time from its seed corpus, in a scratch
# working corpus, and fails on any finding.
#	run.sh FUZZER SECONDS SEEDS [LIBFUZZER-OPTION...]
set -eu
fuzzer=$1 seconds=$2 seeds=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "$(basename "$fuzzer"), $seconds s:"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix=./fuzz- "$@" "$work" "$seeds" 2>"$work/log" || {
	tail -40 "$work/log"
	echo "fuzz: finding saved as ./fuzz-*"
	exit 1
}
grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$work/log"

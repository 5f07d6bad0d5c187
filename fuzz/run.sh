#!/bin/sh
# Runs the fuzzer for a bounded time from the seed corpus, in a scratch
# working corpus, and fails on any finding.
#	run.sh FUZZER SECONDS
set -eu
fuzzer=$1 seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Inputs up to a little over one header and a full body, so that cut
# bodies are tried too.
"$fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=40100 \
    -print_final_stats=1 -artifact_prefix=./fuzz- \
    "$work" "$here/corpus" 2>"$work/log" || {
	tail -40 "$work/log"
	echo "fuzz: finding saved as ./fuzz-*"
	exit 1
}
grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$work/log"

#!/bin/sh
# The decoder on real comb-filtered chains: programs packed by our own
# tools, written by our encoder (both timings), put through sox's flanger,
# phaser, chorus and echo with a spread of settings, some with a little hiss
# mixed in or resampled, then read back. Each case is judged right (the
# program back, byte for byte), unproven, bad (checksum wrong, or the head
# in doubt), cut, none
# (no recording found) or WRONG (a different program taken as right, which
# must never happen). Skips cleanly where sox is missing.
#	comb_survey.sh BUILDDIR [JOBS]
set -eu
# One case, where the survey calls itself for each: FILE|CHAIN|EFFECT.
if [ "${1:-}" = --case ]; then
	build=$2 work=$3
	p=${4%%|*} rest=${4#*|}
	chain=${rest%%|*} fx=${rest#*|}
	t=$(mktemp -d "$work/c.XXXXXX")
	# shellcheck disable=SC2086
	sox -V1 "$p" "$t/fx.wav" $fx 2>/dev/null
	case $chain in
	hiss)
		d=$(soxi -D "$t/fx.wav")
		sox -R -n -r 44100 -c 1 -b 16 "$t/n.wav" synth "$d" whitenoise \
		    vol 0.03 2>/dev/null
		sox -m "$t/fx.wav" "$t/n.wav" "$t/in.wav" 2>/dev/null ;;
	r22050) sox -V1 "$t/fx.wav" -r 22050 "$t/in.wav" ;;
	r48000) sox -V1 "$t/fx.wav" -r 48000 "$t/in.wav" ;;
	*) mv "$t/fx.wav" "$t/in.wav" ;;
	esac
	out=$("$build/vztape" "$t/in.wav" 2>&1 || true)
	src=$(echo "$p" | sed 's/e\.wav$/.wav/; s/\.wav$/.vz/')
	if "$build/vztape" "$t/in.wav" "$t/back.vz" >/dev/null 2>&1; then
		if cmp -s "$t/back.vz" "$src"; then v=right; else v=WRONG; fi
	else
		case $out in
		*unproven*) v=unproven ;;
		*cut*) v=cut ;;
		*"no VZ recording"*|"") v=none ;;
		*) v=bad ;;
		esac
	fi
	printf '%-8s %-7s %-4s %s\n' "$v" "$chain" "$(basename "$p" .wav)" "$fx"
	rm -rf "$t"
	exit 0
fi
build=$1
jobs=${2:-4}
if ! command -v sox >/dev/null 2>&1; then
	echo "comb_survey: sox not found, skipped"
	exit 0
fi
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The programs: a BASIC listing of ours and a few random bodies.
"$build/vzpack" "$here/examples/numhunt.bas" "$work/p0.vz"
i=1
for n in 300 900 2000; do
	{
		printf 'VZF0RANDOM%d' "$i"
		head -c $((17 - 6 - ${#i})) /dev/zero
		printf '\361\000\240'
		# a fixed seed per program, so that runs compare
		LC_ALL=C awk -v n="$n" -v s="$i" 'BEGIN { srand(s)
		    for (k = 0; k < n; k++) printf "%c", int(rand() * 256) }'
	} > "$work/p$i.vz"
	i=$((i + 1))
done
for p in "$work"/p*.vz; do
	"$build/vztape" "$p" "${p%.vz}.wav"
	"$build/vztape" -e "$p" "${p%.vz}e.wav"
done

cat > "$work/effects" <<'FX'
flanger
flanger 0 2 0 71 0.5
flanger 2 2 0 71 0.5
flanger 0 5 -20 50 0.3
flanger 0 5 20 50 0.3
flanger 0 10 0 71 0.5
flanger 0 2 50 71 1
flanger 0 2 -50 71 1
flanger 5 2 0 100 0.5
flanger 0 2 0 71 2 -t
flanger 0 3 30 90 0.2 -s
flanger 1 4 -40 71 0.5 -t
flanger 0 2 0 50 5
flanger 3 8 60 71 0.3
flanger 0 1 95 71 0.5
flanger 0 1 -95 71 0.5
phaser
phaser 0.89 0.85 1 0.24 2 -t
phaser 0.8 0.74 3 0.4 0.5 -s
phaser 0.6 0.66 3 0.6 2 -t
phaser 0.6 0.66 3 0.6 2 -s
phaser 0.8 0.74 3 0.4 0.5 -t
phaser 0.89 0.85 1 0.5 1 -s
phaser 0.8 0.8 2 0.3 1 -t
phaser 0.7 0.7 4 0.5 1 -s
phaser 0.9 0.9 5 0.2 0.1 -t
chorus 0.7 0.9 55 0.4 0.25 2 -t
chorus 0.6 0.9 50 0.4 0.25 2 -t 60 0.32 0.4 2.3 -t 40 0.3 0.3 1.3 -s
echo 0.8 0.88 6 0.4
echo 0.8 0.9 1 0.3
echo 0.8 0.7 0.5 0.5
echos 0.8 0.7 0.2 0.3 0.4 0.25
FX

# The chains: each effect alone, with hiss, and resampled.
: > "$work/cases"
while IFS= read -r fx; do
	for p in "$work"/p*.wav; do
		for chain in plain hiss r22050 r48000; do
			printf '%s|%s|%s\n' "$p" "$chain" "$fx" >> "$work/cases"
		done
	done
done < "$work/effects"

tr '\n' '\0' < "$work/cases" | xargs -0 -P "$jobs" -n 1 \
    sh "$0" --case "$build" "$work" | sort -k4 -k3 -k2 > "$work/results"
cat "$work/results"
echo
echo "by effect:"
awk '{ v = $1; $1 = $2 = $3 = ""; fx = substr($0, 4); seen[fx] = 1; n[fx, v]++ }
    END {
	split("right unproven bad cut none WRONG", vs, " ")
	for (fx in seen) {
		line = sprintf("  %-44s", fx)
		for (i = 1; i <= 6; i++)
			line = line sprintf(" %s %d", vs[i], n[fx, vs[i]])
		print line
	}
    }' "$work/results" | sort
echo
echo "totals:"
awk '{ n[$1]++ } END { for (k in n) printf "  %-8s %d\n", k, n[k] }' "$work/results" | sort

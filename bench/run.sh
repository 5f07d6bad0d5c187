#!/bin/sh
# Whole-process instruction counts (callgrind) of each tool against cat of
# the same input: vzlister on the three worst-case 40,000-byte bodies,
# vzunpack on the same bodies loaded where they fit, and vzpack on listings
# of the same kinds, vzlister's and the exact ones; heap use; and the
# in-process speed of the cores.
#	run.sh BUILDDIR
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make_inputs" "$work"

instructions() {
	valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" \
	    2>&1 >/dev/null | sed -n 's/.*Collected : *//p'
}

heap() {
	valgrind "$@" 2>&1 >/dev/null |
	    sed -n 's/.*total heap usage: \([^,]*\) allocs.*, \(.*\) bytes allocated/\1 allocs, \2 bytes/p'
}

ratio() {
	awk "BEGIN { printf \"%.2f\", $1 / $2 }"
}

# compare TOOL TARGET SUFFIX: the tool on each input NAME.SUFFIX, against cat.
compare() {
	tool=$1 target=$2 suffix=$3
	printf '%-22s %14s %14s %7s\n' "input" "$tool" cat ratio
	total=0 totalcat=0
	for name in short-lines long-line literals; do
		f="$work/$name.$suffix"
		if [ "$tool" = vzpack ]; then
			n=$(instructions "$build/vzpack" "$f" "$work/out.vz")
		else
			n=$(instructions "$build/$tool" "$f")
		fi
		c=$(instructions cat "$f")
		total=$((total + n)) totalcat=$((totalcat + c))
		printf '%-22s %14d %14d %6sx   (%d bytes)\n' "$name.$suffix" "$n" "$c" \
		    "$(ratio "$n" "$c")" "$(wc -c < "$f")"
	done
	printf '%-22s %14d %14d %6sx   (target: each at most %sx)\n\n' total \
	    "$total" "$totalcat" "$(ratio "$total" "$totalcat")" "$target"
}

compare vzlister 8 vz
compare vzunpack 5 exact.vz
compare vzpack 10 bas
compare vzpack 10 exact.bas

echo "heap, vzlister: $(heap "$build/vzlister" "$work/long-line.vz")"
echo "heap, vzunpack: $(heap "$build/vzunpack" "$work/long-line-exact.vz")"
echo "heap, vzpack:   $(heap "$build/vzpack" "$work/long-line.bas" "$work/heap.vz")"
echo "heap, cat:      $(heap cat "$work/long-line.vz")"
for tool in vzlister vzunpack vzpack; do
	echo "shared libraries of $tool:"
	ldd "$build/$tool" 2>/dev/null | sed 's/ (0x.*//; s/^/  /' || true
done

if [ -x "$build/core_bench" ]; then
	echo
	"$build/core_bench" --benchmark_min_time=0.2
fi

# vztape, whole-process instructions: decoding a capture against gzip -1 of
# the same WAV file, and encoding a program against gzip -1 of the audio it
# writes. Each at most 1x.
tapework=$(mktemp -d)
trap 'rm -rf "$work" "$tapework"' EXIT
"$build/make_tape_inputs" "$tapework"
tape_instructions() {
	valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" \
	    2>&1 >/dev/null | sed -n 's/.*Collected : *//p'
}
echo
printf '%-28s %14s %14s %7s\n' vztape vztape "gzip -1" ratio
dec=$(tape_instructions "$build/vztape" "$tapework/capture.wav" "$tapework/out.cas")
gzd=$(tape_instructions gzip -1 -c "$tapework/capture.wav")
printf '%-28s %14d %14d %6sx   (%d bytes; target: at most 1x)\n' \
    "decode capture.wav" "$dec" "$gzd" \
    "$(awk "BEGIN { printf \"%.2f\", $dec / $gzd }")" \
    "$(wc -c < "$tapework/capture.wav")"
enc=$(tape_instructions "$build/vztape" "$tapework/program.vz" "$tapework/out.wav")
gze=$(tape_instructions gzip -1 -c "$tapework/out.wav")
printf '%-28s %14d %14d %6sx   (%d bytes; target: at most 1x)\n' \
    "encode program.vz" "$enc" "$gze" \
    "$(awk "BEGIN { printf \"%.2f\", $enc / $gze }")" \
    "$(wc -c < "$tapework/out.wav")"
echo "heap, vztape decoding: $(valgrind "$build/vztape" "$tapework/capture.wav" 2>&1 >/dev/null |
    sed -n 's/.*total heap usage: \([^,]*\) allocs.*, \(.*\) bytes allocated/\1 allocs, \2 bytes/p')"

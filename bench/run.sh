#!/bin/sh
# Whole-process instruction counts (callgrind) of each tool against cat of
# the same input, each figure with its target: vzlister on the three
# worst-case 40,000-byte bodies, summed; vzunpack on the same bodies loaded
# where they fit, on a body whose every byte needs an escape, on a typical
# program, on lines of inverse-video titles and FOR/NEXT loops and on lines
# of one keyword each with wrong links; vzpack on listings of the same
# kinds, vzlister's and the exact ones, on the exact listing of the
# one-keyword lines and on one long typed line. Then heap use, the
# in-process speed of the cores, vzdisk's and vztape's figures, and last
# the tape decoder's quality on degraded captures.
#
# Everything runs under the one locale C.UTF-8: cat's start-up alone costs
# about twice as much there as under C, so the ratios hold only for one
# stated locale.
#	run.sh BUILDDIR
set -eu
LC_ALL=C.UTF-8
export LC_ALL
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

# compare TOOL HOW TARGET FILE...: the tool on each file against cat, with
# the target for each (HOW is each) or for their sum (HOW is sum).
compare() {
	tool=$1 how=$2 target=$3
	shift 3
	printf '%-22s %14s %14s %7s\n' "input" "$tool" cat ratio
	total=0 totalcat=0
	for name in "$@"; do
		f="$work/$name"
		if [ "$tool" = vzpack ]; then
			n=$(instructions "$build/vzpack" "$f" "$work/out.vz")
		else
			n=$(instructions "$build/$tool" "$f")
		fi
		c=$(instructions cat "$f")
		total=$((total + n)) totalcat=$((totalcat + c))
		if [ "$how" = each ]; then
			goal="target: at most ${target}x"
		else
			goal=""
		fi
		printf '%-22s %14d %14d %6sx   (%d bytes) %s\n' "$name" "$n" "$c" \
		    "$(ratio "$n" "$c")" "$(wc -c < "$f")" "$goal"
	done
	if [ "$how" = sum ]; then
		printf '%-22s %14d %14d %6sx   (target: summed at most %sx)\n' \
		    total "$total" "$totalcat" "$(ratio "$total" "$totalcat")" "$target"
	fi
	echo
}

echo "locale: LC_ALL=$LC_ALL"
echo
compare vzlister sum 2.5 short-lines.vz long-line.vz literals.vz
compare vzunpack each 4 short-lines.exact.vz long-line.exact.vz \
    literals.exact.vz escapes.exact.vz typical.exact.vz inverse.exact.vz \
    one-token.exact.vz
compare vzpack each 8 short-lines.bas long-line.bas literals.bas \
    typed-line.bas short-lines.exact.bas long-line.exact.bas \
    literals.exact.bas one-token.exact.bas

echo "heap, vzlister: $(heap "$build/vzlister" "$work/long-line.vz")"
echo "heap, vzunpack: $(heap "$build/vzunpack" "$work/long-line.exact.vz")"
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

# vzdisk: dir and getall of a full padded image, against cat of the image.
disk_bench() {
	disk="$work/disk"
	mkdir "$disk"
	"$build/make_disk_inputs" "$disk"
	img="$disk/full.dsk"
	c=$(instructions cat "$img")
	printf '%-22s %14s %14s %7s\n' "vzdisk, full image" vzdisk cat ratio
	for cmd in dir getall; do
		if [ "$cmd" = getall ]; then
			mkdir "$disk/out"
			n=$(instructions "$build/vzdisk" getall "$img" "$disk/out")
		else
			n=$(instructions "$build/vzdisk" dir "$img")
		fi
		printf '%-22s %14d %14d %6sx   (target: at most 5x)\n' "$cmd" "$n" "$c" \
		    "$(ratio "$n" "$c")"
	done
	echo "heap, vzdisk dir: $(heap "$build/vzdisk" dir "$img")"

	# getall on a real file system, wall-clock: its files are made with
	# one sync, so the time is mostly the system's. Each run into a fresh
	# folder, with hyperfine where it is installed, else a loop of runs.
	for count in 30 100; do
		img="$disk/files$count.dsk" out="$disk/wall$count"
		if command -v hyperfine >/dev/null 2>&1; then
			ms=$(hyperfine -N --warmup 3 --runs 30 --export-csv "$disk/hf.csv" \
			    --prepare "rm -rf $out" \
			    "$build/vzdisk getall $img $out" >/dev/null 2>&1 &&
			    awk -F, 'NR == 2 { printf "%.1f", $2 * 1000 }' "$disk/hf.csv")
		else
			runs=30 total=0
			for i in $(seq $runs); do
				rm -rf "$out"
				start=$(date +%s%N)
				"$build/vzdisk" getall "$img" "$out"
				total=$((total + $(date +%s%N) - start))
			done
			ms=$(awk "BEGIN { printf \"%.1f\", $total / $runs / 1e6 }")
		fi
		rm -rf "$out"
		printf 'getall of %3d files, wall-clock: %s ms (on %s)\n' "$count" "$ms" \
		    "$(df -T "$disk" | awk 'NR == 2 { print $2 }')"
	done
}
disk_bench

# vztape, whole-process instructions: decoding a capture against gzip -1 of
# the same WAV file, and encoding a program against gzip -1 of the audio it
# writes. Each at most 1x.
tapework="$work/tape"
mkdir "$tapework"
"$build/make_tape_inputs" "$tapework"
# against_gzip LABEL FILE COMMAND...: the command's count against gzip -1
# of FILE, once the command has run (FILE may be what it writes).
against_gzip() {
	label=$1 file=$2
	shift 2
	n=$(instructions "$@")
	g=$(instructions gzip -1 -c "$file")
	printf '%-28s %14d %14d %6sx   (%d bytes; target: at most 1x)\n' \
	    "$label" "$n" "$g" "$(ratio "$n" "$g")" "$(wc -c < "$file")"
}
echo
printf '%-28s %14s %14s %7s\n' vztape vztape "gzip -1" ratio
against_gzip "decode capture.wav" "$tapework/capture.wav" \
    "$build/vztape" "$tapework/capture.wav" "$tapework/out.cas"
against_gzip "encode program.vz" "$tapework/out.wav" \
    "$build/vztape" "$tapework/program.vz" "$tapework/out.wav"
echo "heap, vztape decoding: $(heap "$build/vztape" "$tapework/capture.wav")"

# The decoder's quality: the share of captures that come back through each
# degradation of the tests' table, over many more draws than the tests
# take, and the wrong programs taken as right, which must stay 0.
echo
"$build/tape_quality" 100

# vzdis and vzasm, whole-process instructions on a 36,000-byte machine-code
# body of real-looking code (make_dis_inputs): vzdis of the file, and vzasm
# of the source vzdis writes. The targets are fractions of fixed figures
# for these bytes: 176 M instructions to disassemble them without labels
# and 86 M to assemble such a source, as measured for the issue.
DIS_FIGURE=176000000
DIS_TARGET=0.1
ASM_FIGURE=86000000
ASM_TARGET=0.25
diswork="$work/dis"
mkdir "$diswork"
"$build/make_dis_inputs" "$diswork"
"$build/vzdis" -o "$diswork/code.asm" "$diswork/code.vz"
# against_figure LABEL FIGURE TARGET COMMAND...: the command's count against
# the figure, with the target fraction of it.
against_figure() {
	label=$1 figure=$2 target=$3
	shift 3
	n=$(instructions "$@")
	printf '%-28s %14d %14d %6sx   (target: at most %sx)\n' \
	    "$label" "$n" "$figure" "$(ratio "$n" "$figure")" "$target"
}
echo
printf '%-28s %14s %14s %7s\n' "machine code, 36000 bytes" tool figure ratio
against_figure "vzdis code.vz" "$DIS_FIGURE" "$DIS_TARGET" \
    "$build/vzdis" "$diswork/code.vz"
against_figure "vzasm code.asm" "$ASM_FIGURE" "$ASM_TARGET" \
    "$build/vzasm" "$diswork/code.asm" "$diswork/back.vz"
echo "heap, vzdis: $(heap "$build/vzdis" "$diswork/code.vz")"
cmp -s "$diswork/code.vz" "$diswork/back.vz" ||
	echo "vzasm did not give code.vz back"

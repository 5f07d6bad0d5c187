#!/bin/sh
# Whole-process instruction counts (callgrind) of vzlister and of cat on the
# three worst-case 40,000-byte bodies, and of vzpack and cat on listings of
# the same kinds; heap use; and the in-process speed of the walk and the
# packer.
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

printf '%-16s %14s %14s %7s\n' input vzlister cat ratio
total=0 totalcat=0
for name in short-lines long-line literals; do
	f="$work/$name.vz"
	n=$(instructions "$build/vzlister" "$f")
	c=$(instructions cat "$f")
	total=$((total + n)) totalcat=$((totalcat + c))
	printf '%-16s %14d %14d %6sx\n' "$name" "$n" "$c" \
	    "$(awk "BEGIN { printf \"%.2f\", $n / $c }")"
done
printf '%-16s %14d %14d %6sx   (target: at most 8x)\n' total "$total" "$totalcat" \
    "$(awk "BEGIN { printf \"%.2f\", $total / $totalcat }")"

echo
printf '%-16s %14s %14s %7s\n' listing vzpack cat ratio
total=0 totalcat=0
for name in short-lines long-line literals; do
	f="$work/$name.bas"
	n=$(instructions "$build/vzpack" "$f" "$work/$name.out.vz")
	c=$(instructions cat "$f")
	total=$((total + n)) totalcat=$((totalcat + c))
	printf '%-16s %14d %14d %6sx   (%d bytes)\n' "$name" "$n" "$c" \
	    "$(awk "BEGIN { printf \"%.2f\", $n / $c }")" "$(wc -c < "$f")"
done
printf '%-16s %14d %14d %6sx\n' total "$total" "$totalcat" \
    "$(awk "BEGIN { printf \"%.2f\", $total / $totalcat }")"

echo
echo "heap, vzlister: $(heap "$build/vzlister" "$work/long-line.vz")"
echo "heap, vzpack:   $(heap "$build/vzpack" "$work/long-line.bas" "$work/heap.vz")"
echo "heap, cat:      $(heap cat "$work/long-line.vz")"
for tool in vzlister vzpack; do
	echo "shared libraries of $tool:"
	ldd "$build/$tool" 2>/dev/null | sed 's/ (0x.*//; s/^/  /' || true
done

if [ -x "$build/core_bench" ]; then
	echo
	"$build/core_bench" --benchmark_min_time=0.2
fi

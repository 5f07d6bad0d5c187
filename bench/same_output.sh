#!/bin/sh
# Runs two builds of the tools on the same inputs and checks that they do
# the same: standard output, standard error, exit status and the file
# written, byte for byte. The inputs are the fuzzing corpora, the benchmark
# inputs, COUNT random files and listings from make_variants, and the
# listings the reference tools write of every file, which vzpack packs.
#	same_output.sh REFDIR BUILDDIR [COUNT]
# REFDIR holds the reference vzlister, vzunpack and vzpack; BUILDDIR the
# build to check, with its make_inputs and make_variants.
set -eu
LC_ALL=C.UTF-8
export LC_ALL
ref=$(cd "$1" && pwd) new=$(cd "$2" && pwd) count=${3:-2000}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/listings" "$work/ref" "$work/new" "$work/ref/bin" \
    "$work/new/bin"
# Each build's tools are run by the same relative name, bin/TOOL, so that
# a usage line naming the program as invoked is the same in both.
for tool in vzlister vzunpack vzpack; do
	ln -s "$ref/$tool" "$work/ref/bin/$tool"
	ln -s "$new/$tool" "$work/new/bin/$tool"
done
"$new/make_inputs" "$work/in"
"$new/make_variants" "$count" "$work/in"

same=0 differ=0

# run TOOL ARG...: the tool of each build, in a folder of its own so that a
# file it writes has the same name in both; the two outcomes compared.
run() {
	tool=$1
	shift
	for side in ref new; do
		cd "$work/$side"
		rm -f out.vz
		if "bin/$tool" "$@" >stdout 2>stderr; then
			echo 0 >status
		else
			echo $? >status
		fi
	done
	cd "$work"
	for what in stdout stderr status out.vz; do
		if [ -e "ref/$what" ] || [ -e "new/$what" ]; then
			if ! cmp -s "ref/$what" "new/$what"; then
				differ=$((differ + 1))
				echo "differ: $tool $* ($what)"
				return
			fi
		fi
	done
	same=$((same + 1))
}

# Every file, listed both ways; the reference's listings are kept for
# vzpack.
n=0
for f in "$top"/fuzz/corpus/* "$work"/in/*.vz; do
	n=$((n + 1))
	run vzlister "$f"
	cp "$work/ref/stdout" "$work/listings/$n.lst"
	run vzunpack "$f"
	cp "$work/ref/stdout" "$work/listings/$n.exact"
done
for f in "$top"/fuzz/corpus-pack/* "$work"/in/*.bas "$work"/listings/*; do
	run vzpack "$f" out.vz
done
# The usage lines, and a file that is not there.
run vzlister
run vzunpack
run vzpack
run vzlister "$work/none"
run vzunpack "$work/none"
run vzpack "$work/none" out.vz

echo "identical runs: $same, different: $differ"
[ "$differ" -eq 0 ]

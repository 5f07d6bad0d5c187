#!/bin/sh
# Runs the tools in BINDIR on the bundled example: vzlister lists
# numhunt.vz as numhunt.lst, vzpack packs numhunt.bas back into numhunt.vz
# byte for byte, and packs vzunpack's exact listing of it back too;
# vzdisk puts it on a new disk and gets it back; vzasm assembles
# hello.asm into hello.vz, and vzdis writes hello.vz as a source that
# vzasm assembles back into it.
#	example_check.sh EXAMPLESDIR BINDIR [SUFFIX [RUNNER...]]
# SUFFIX ends the tools' names (.exe) and RUNNER runs them (wine). Windows
# tools write the listing in text mode, with CR LF line ends.
set -eu
examples=$1 bin=$2 suffix=${3-}
shift 2
[ $# -eq 0 ] || shift
. "$(dirname "$0")/scratch.sh"

listing=$examples/numhunt.lst
if [ "$suffix" = .exe ]; then
	sed 's/$/\r/' "$listing" >"$work/numhunt.lst"
	listing=$work/numhunt.lst
fi
"$@" "$bin/vzlister$suffix" "$examples/numhunt.vz" >"$work/listing"
cmp "$work/listing" "$listing"
"$@" "$bin/vzpack$suffix" "$examples/numhunt.bas" "$work/numhunt.vz"
cmp "$work/numhunt.vz" "$examples/numhunt.vz"
"$@" "$bin/vzunpack$suffix" "$examples/numhunt.vz" >"$work/exact"
"$@" "$bin/vzpack$suffix" "$work/exact" "$work/again.vz"
cmp "$work/again.vz" "$examples/numhunt.vz"
# vzdisk saves the example on a new disk and gives it back, listed exactly.
"$@" "$bin/vzdisk$suffix" new "$work/e.dsk"
"$@" "$bin/vzdisk$suffix" put -N NUMHUNT "$work/e.dsk" "$examples/numhunt.vz"
"$@" "$bin/vzdisk$suffix" unpack "$work/e.dsk" NUMHUNT >"$work/disk.bas"
"$@" "$bin/vzpack$suffix" "$work/disk.bas" "$work/disk.vz"
"$@" "$bin/vzdisk$suffix" get "$work/e.dsk" NUMHUNT "$work/got.vz"
cmp "$work/disk.vz" "$work/got.vz"
# vzasm assembles the example source to the bytes it was written from.
"$@" "$bin/vzasm$suffix" "$examples/hello.asm" "$work/hello.vz"
cmp "$work/hello.vz" "$examples/hello.vz"
# vzdis writes the example's source, which vzasm makes back into it.
"$@" "$bin/vzdis$suffix" -o "$work/dis.asm" "$examples/hello.vz"
"$@" "$bin/vzasm$suffix" "$work/dis.asm" "$work/dis.vz"
cmp "$work/dis.vz" "$examples/hello.vz"

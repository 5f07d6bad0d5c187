#!/bin/sh
# Makes the source tarball as make package does and checks it: it holds
# the files git tracks at HEAD in one folder vzlister-VERSION, and unpacked
# elsewhere it builds every tool, which then works on the tarball's own
# example. The tools are built alone: the whole make test of an unpacked
# tarball takes minutes.
#	tarball_check.sh CMAKE SOURCEDIR VERSION TOOL...
set -eu
cmake=$1 source=$2 version=$3
shift 3
checkout=$(git -C "$source" rev-parse --show-toplevel 2>/dev/null) &&
    [ "$(cd "$checkout" && pwd -P)" = "$(cd "$source" && pwd -P)" ] || {
	echo "source tarball check skipped: the tarball is made from a git checkout, with git"
	exit 77
}
here=$(dirname "$0")
. "$here/scratch.sh"

name=vzlister-$version
tarball=$work/$name.tar.gz
"$cmake" -DSOURCE_DIR="$source" -DNAME="$name" -DOUTPUT="$tarball" \
    -P "$source/packaging/source_tarball.cmake" >/dev/null 2>&1 ||
    fail "no source tarball made"

tar -tzf "$tarball" | sed '/\/$/d' | sort >"$work/packed"
git -C "$source" ls-tree -r --name-only HEAD | sed "s|^|$name/|" | sort \
    >"$work/tracked"
diff "$work/tracked" "$work/packed" ||
    fail "the tarball (+) differs from the files tracked at HEAD (-)"

mkdir "$work/elsewhere"
tar -xzf "$tarball" -C "$work/elsewhere"
unpacked=$work/elsewhere/$name
jobs=$(nproc 2>/dev/null || echo 2)
{ "$cmake" -S "$unpacked" -B "$work/build" -DBUILD_TESTING=OFF &&
    "$cmake" --build "$work/build" -j "$jobs"; } >"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log"; fail "the unpacked tarball does not build"; }
for tool; do
	test -x "$work/build/$tool" || fail "not built from the tarball: $tool"
done
sh "$here/example_check.sh" "$unpacked/examples" "$work/build"
echo "$name.tar.gz: $(wc -l <"$work/packed") tracked files; builds $*"

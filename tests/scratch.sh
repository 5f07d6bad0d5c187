# Sourced by the check scripts: a scratch folder $work, removed however the
# check ends; fail MESSAGE; and make_package CPACK BUILDDIR, which makes a
# build's package with CPack in $work/cpack.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

fail()
{
	echo "$*"
	exit 1
}

make_package()
{
	"$1" --config "$2/CPackConfig.cmake" -B "$work/cpack" \
	    >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
}

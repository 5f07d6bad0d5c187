#!/bin/sh
# Makes the Windows zip with CPack from BUILDDIR, a MinGW Release build laid
# out for it (VZLISTER_PACKAGE=zip), and checks it: one folder
# vzlister-VERSION-win64 holding TOOL.exe and TOOL.txt for every tool,
# README.txt and LICENSE.txt and nothing else, the text with CR LF line
# ends; unzipped, the tools run under Wine on the example.
#	zip_check.sh CPACK BUILDDIR EXAMPLESDIR VERSION WINE WINEPREFIX TOOL...
set -eu
cpack=$1 build=$2 examples=$3 version=$4 wine=$5
export WINEPREFIX="$6" WINEDEBUG=-all
shift 6
command -v unzip >/dev/null 2>&1 ||
    { echo "Windows zip check skipped: needs unzip"; exit 77; }
here=$(dirname "$0")
. "$here/scratch.sh"

make_package "$cpack" "$build"
name=vzlister-$version-win64
zip=$work/cpack/$name.zip
test -f "$zip" || fail "no $name.zip made"

unzip -q "$zip" -d "$work/unzipped"
(cd "$work/unzipped" && find . -type f | sed 's|^\./||' | sort) >"$work/zipped"
{
	echo "$name/README.txt"
	echo "$name/LICENSE.txt"
	for tool; do
		echo "$name/$tool.exe"
		echo "$name/$tool.txt"
	done
} | sort >"$work/expected"
diff "$work/expected" "$work/zipped" || fail "the zip (+) differs from what it should hold (-)"

cr=$(printf '\r')
for text in README.txt LICENSE.txt $(printf '%s.txt ' "$@"); do
	file=$work/unzipped/$name/$text
	[ -s "$file" ] || fail "$text is empty"
	! grep -qv "$cr\$" "$file" || fail "$text has lines without CR LF"
done
grep -q "ISC" "$work/unzipped/$name/LICENSE.txt" || fail "LICENSE.txt lacks the licence"
for tool; do
	grep -q "^vzlister $version  " "$work/unzipped/$name/$tool.txt" ||
	    fail "$tool.txt does not name version $version"
done

# The first run of Wine sets the prefix up and talks about it.
"$wine" "$work/unzipped/$name/$1.exe" >/dev/null 2>&1 || true
sh "$here/example_check.sh" "$examples" "$work/unzipped/$name" .exe "$wine"
echo "$name.zip: $(printf '%s.exe ' "$@")run under Wine"

#!/bin/sh
# Installs a build into a scratch DESTDIR and checks what lands there: every
# tool, working on the example, and man pages that render without warnings
# and name the version.
#	install_check.sh CMAKE BUILDDIR EXAMPLESDIR VERSION TOOL...
set -eu
cmake=$1 build=$2 examples=$3 version=$4
shift 4
here=$(dirname "$0")
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
trap 'exit 1' HUP INT TERM

DESTDIR="$dest" "$cmake" --install "$build" --prefix /usr/local >/dev/null
for tool; do
	test -x "$dest/usr/local/bin/$tool" ||
	    { echo "not installed: bin/$tool"; exit 1; }
	test -f "$dest/usr/local/share/man/man1/$tool.1" ||
	    { echo "not installed: share/man/man1/$tool.1"; exit 1; }
done

sh "$here/example_check.sh" "$examples" "$dest/usr/local/bin"

if command -v man >/dev/null 2>&1; then
	for tool; do
		page="$dest/usr/local/share/man/man1/$tool.1"
		warnings=$(MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null)
		if [ -n "$warnings" ]; then
			echo "$tool.1 warnings:"; echo "$warnings"; exit 1
		fi
		for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
			MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "^$section\$" ||
			    { echo "$tool.1 lacks $section"; exit 1; }
		done
		MANWIDTH=80 man -l "$page" 2>/dev/null |
		    grep -q "^vzlister $version  " ||
		    { echo "$tool.1 does not name version $version"; exit 1; }
	done
else
	echo "man not found: the pages' rendering is not checked"
fi
echo "installed: $(printf 'bin/%s ' "$@")and their man pages"

#!/bin/sh
# Installs a build into a scratch DESTDIR and checks what lands there: every
# tool, working on the example, and man pages that render without warnings
# and name the version.
#	install_check.sh CMAKE BUILDDIR EXAMPLESDIR VERSION TOOL...
set -eu
cmake=$1 build=$2 examples=$3 version=$4
shift 4
here=$(dirname "$0")
. "$here/scratch.sh"

DESTDIR="$work/dest" "$cmake" --install "$build" --prefix /usr/local >/dev/null
for tool; do
	test -x "$work/dest/usr/local/bin/$tool" || fail "not installed: bin/$tool"
	test -f "$work/dest/usr/local/share/man/man1/$tool.1" ||
	    fail "not installed: share/man/man1/$tool.1"
done

sh "$here/example_check.sh" "$examples" "$work/dest/usr/local/bin"

if command -v man >/dev/null 2>&1; then
	for tool; do
		page="$work/dest/usr/local/share/man/man1/$tool.1"
		warnings=$(MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null)
		if [ -n "$warnings" ]; then
			echo "$tool.1 warnings:"; echo "$warnings"; exit 1
		fi
		for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
			MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "^$section\$" ||
			    fail "$tool.1 lacks $section"
		done
		MANWIDTH=80 man -l "$page" 2>/dev/null |
		    grep -q "^vzlister $version  " ||
		    fail "$tool.1 does not name version $version"
	done
else
	echo "man not found: the pages' rendering is not checked"
fi
echo "installed: $(printf 'bin/%s ' "$@")and their man pages"

#!/bin/sh
# Installs a build into a scratch DESTDIR and checks what lands there: a
# working vzlister and vzpack, and man pages that render without warnings.
#	install_check.sh CMAKE BUILDDIR EXAMPLESDIR
set -eu
cmake=$1 build=$2 examples=$3
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT

DESTDIR="$dest" "$cmake" --install "$build" --prefix /usr/local >/dev/null
for tool in vzlister vzpack; do
	test -x "$dest/usr/local/bin/$tool" ||
	    { echo "not installed: bin/$tool"; exit 1; }
	test -f "$dest/usr/local/share/man/man1/$tool.1" ||
	    { echo "not installed: share/man/man1/$tool.1"; exit 1; }
done

bin="$dest/usr/local/bin"
"$bin/vzlister" "$examples/numhunt.vz" | cmp - "$examples/numhunt.lst"
"$bin/vzpack" "$examples/numhunt.bas" "$dest/numhunt.vz"
cmp "$dest/numhunt.vz" "$examples/numhunt.vz"

if command -v man >/dev/null 2>&1; then
	for tool in vzlister vzpack; do
		page="$dest/usr/local/share/man/man1/$tool.1"
		warnings=$(MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null)
		if [ -n "$warnings" ]; then
			echo "$tool.1 warnings:"; echo "$warnings"; exit 1
		fi
		for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
			MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "^$section\$" ||
			    { echo "$tool.1 lacks $section"; exit 1; }
		done
	done
else
	echo "man not found: the pages' rendering is not checked"
fi
echo "installed: bin/vzlister, bin/vzpack and their man pages"

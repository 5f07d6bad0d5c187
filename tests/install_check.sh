#!/bin/sh
# Installs a build into a scratch DESTDIR and checks what lands there: a
# working vzlister and a man page that renders without warnings.
#	install_check.sh CMAKE BUILDDIR EXAMPLESDIR
set -eu
cmake=$1 build=$2 examples=$3
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT

DESTDIR="$dest" "$cmake" --install "$build" --prefix /usr/local >/dev/null
bin="$dest/usr/local/bin/vzlister"
page="$dest/usr/local/share/man/man1/vzlister.1"
test -x "$bin" || { echo "not installed: bin/vzlister"; exit 1; }
test -f "$page" || { echo "not installed: share/man/man1/vzlister.1"; exit 1; }

"$bin" "$examples/numhunt.vz" | cmp - "$examples/numhunt.lst"

if command -v man >/dev/null 2>&1; then
	warnings=$(MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null)
	if [ -n "$warnings" ]; then
		echo "man page warnings:"; echo "$warnings"; exit 1
	fi
	for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
		MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "^$section\$" ||
		    { echo "man page lacks $section"; exit 1; }
	done
else
	echo "man not found: the page's rendering is not checked"
fi
echo "installed: bin/vzlister, share/man/man1/vzlister.1"

#!/bin/sh
# Makes the Debian package with CPack from BUILDDIR, a Release build laid
# out for it (VZLISTER_PACKAGE=deb), and checks it: it holds what cmake
# --install installs, every tool and its compressed man page among it, all
# owned by root with the usual modes; lintian finds no error; its control
# fields are filled in; and the tools, unpacked, work on the example.
#	deb_check.sh CMAKE CPACK BUILDDIR EXAMPLESDIR VERSION TOOL...
set -eu
cmake=$1 cpack=$2 build=$3 examples=$4 version=$5
shift 5
for program in dpkg dpkg-deb dpkg-shlibdeps lintian; do
	command -v $program >/dev/null 2>&1 || {
		echo "Debian package check skipped: needs $program (dpkg-dev, lintian)"
		exit 77
	}
done
here=$(dirname "$0")
. "$here/scratch.sh"

make_package "$cpack" "$build"
deb=$work/cpack/vzlister_${version}_$(dpkg --print-architecture).deb
test -f "$deb" || fail "no $(basename "$deb") made"

# Every entry of the package, and every file and folder cmake --install
# puts under the same prefix.
dpkg-deb --contents "$deb" >"$work/contents"
awk '{ print $6 }' "$work/contents" | sed 's|^\./||; s|/$||' | sed '/^$/d' |
    sort >"$work/packaged"
DESTDIR="$work/installed" "$cmake" --install "$build" --prefix /usr >/dev/null
(cd "$work/installed" && find . ! -name . | sed 's|^\./||' | sort) \
    >"$work/installed.list"
diff "$work/installed.list" "$work/packaged" ||
    fail "the package (+) differs from cmake --install (-)"
for tool; do
	echo "usr/bin/$tool"
	echo "usr/share/man/man1/$tool.1.gz"
done >"$work/wanted"
echo usr/share/doc/vzlister/copyright >>"$work/wanted"
echo usr/share/doc/vzlister/changelog.gz >>"$work/wanted"
while read -r path; do
	grep -qx "$path" "$work/packaged" || fail "not packaged: $path"
done <"$work/wanted"

# Folders and programs drwxr-xr-x and -rwxr-xr-x, other files -rw-r--r--,
# all root's.
awk '$2 != "root/root" ||
    ($1 != "drwxr-xr-x" && $6 ~ /\/$/) ||
    ($1 != "-rwxr-xr-x" && $6 ~ /^\.\/usr\/bin\/./) ||
    ($1 != "-rw-r--r--" && $6 !~ /\/$/ && $6 !~ /^\.\/usr\/bin\//)' \
    "$work/contents" >"$work/odd"
[ ! -s "$work/odd" ] || { cat "$work/odd"; fail "owner or mode not as installed"; }

lintian --fail-on error "$deb" >"$work/lintian" 2>&1 ||
    { cat "$work/lintian"; fail "lintian reports errors"; }
cat "$work/lintian"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = vzlister ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
field Depends | grep -q '^libc6 (>= ' || fail "Depends: $(field Depends)"
[ "$(field Description | wc -l)" -ge 3 ] ||
    fail "Description lacks its paragraph: $(field Description)"

dpkg-deb --extract "$deb" "$work/root"
sh "$here/example_check.sh" "$examples" "$work/root/usr/bin"
for tool; do
	gzip -dc "$work/root/usr/share/man/man1/$tool.1.gz" |
	    grep -qx "\.Os vzlister $version" ||
	    fail "$tool.1.gz does not name version $version"
done
echo "$(basename "$deb"): $(printf '%s ' "$@")and their man pages, lintian clean"

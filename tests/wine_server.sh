#!/bin/sh
# Starts and stops the one Wine server the Windows checks share.
#	wine_server.sh start|stop WINESERVER WINEPREFIX
#
# A server that Wine starts on its own ends 3 s after its last program,
# and a program that starts as it ends loses its connection: the program
# exits 1, at most with "wine client error" on standard error, before a
# line of ours has run. Kept up for 300 s after its last program, the
# server outlives every gap between the checks; stop ends it with them,
# and a run cut short leaves it no longer than that.
set -eu
server=$2
export WINEPREFIX="$3" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
# Whatever server the prefix has is ended first, so that the one kept up
# is this one; -w waits for it to be gone.
"$server" -k 2>/dev/null || true
"$server" -w
case $1 in
start)	exec "$server" -p300 </dev/null >/dev/null 2>&1 ;;
stop)	;;
*)	echo "usage: wine_server.sh start|stop WINESERVER WINEPREFIX" >&2
	exit 1 ;;
esac

#!/bin/sh
# testdev-sim prints its socket's path first, serves there until its input ends, then removes it.
set -eu
sim="$1"
dir=$(mktemp -d)
trap 'exec 3>&-; rm -rf "$dir"' EXIT
mkfifo "$dir/in"
VORN_DEVICE_DIR="$dir/devices" "$sim" ZelUsb7 <"$dir/in" >"$dir/out" &
exec 3>"$dir/in"
tries=0
until [ -s "$dir/out" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 600 ] || { echo "no output"; exit 1; }
    sleep 0.1
done
first=$(head -n 1 "$dir/out")
[ "$first" = "$dir/devices/ZelUsb7" ] || { echo "first line: $first"; exit 1; }
[ -S "$first" ] || { echo "no socket at $first"; exit 1; }
exec 3>&-
wait
[ ! -e "$first" ] || { echo "socket left behind"; exit 1; }
echo "ok"

#!/bin/sh
# velmora-sim names its device and control sockets first, answers commands on its input and removes its
# sockets once its input ends.
set -eu
sim="$1"
dir=$(mktemp -d)
trap 'exec 3>&-; rm -rf "$dir"' EXIT
mkfifo "$dir/in"
VORN_DEVICE_DIR="$dir/devices" "$sim" 4 --log "$dir/track.log" <"$dir/in" >"$dir/out" &
exec 3>"$dir/in"
tries=0
until [ -s "$dir/out" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 600 ] || { echo "no output"; exit 1; }
    sleep 0.1
done
first=$(head -n 1 "$dir/out")
expected="ZelUsb4 $dir/devices/ZelUsb4 $dir/devices/ZelUsb4-ctl"
[ "$first" = "$expected" ] || { echo "first line: $first"; exit 1; }
[ -S "$dir/devices/ZelUsb4" ] || { echo "no device socket"; exit 1; }
[ -S "$dir/devices/ZelUsb4-ctl" ] || { echo "no control socket"; exit 1; }
printf 'stats\nshort on\nversion Test 1\n' >&3
exec 3>&-
wait
answers=$(tail -n +2 "$dir/out")
expected_answers="streams 0 sent 0 buffered 0 overflows 0 dropped 0 underruns 0 power off events off mode auto
ok
error: events are disabled
ok"
[ "$answers" = "$expected_answers" ] || { echo "answers: $answers"; exit 1; }
[ ! -e "$dir/devices/ZelUsb4" ] || { echo "device socket left behind"; exit 1; }
[ ! -e "$dir/devices/ZelUsb4-ctl" ] || { echo "control socket left behind"; exit 1; }
[ -e "$dir/track.log" ] || { echo "no track log"; exit 1; }
if "$sim" 2>/dev/null; then echo "ran without a port"; exit 1; fi
echo "ok"

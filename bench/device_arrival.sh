#!/bin/sh
# A phone arriving at the main window: the whole road (larkspindle-uiprobe window-device, its
# "ms total") against the sum of its parts run by the probe: the device backup job
# (device-backup), the cache of that backup (backup-cache) and the read of the cached message
# database (read). The phone is the tests' fake, through the real libimobiledevice, serving a
# computer backup whose sms.db holds MESSAGES messages in MESSAGES/100 chats (gen-db); the same
# fake serves every run, and each run has fresh data and backup folders.
# Prints each round's figures, then the best of ROUNDS alternating rounds:
#   arrival WINDOW_MS PARTS_MS RATIO    (target: at most 1.3; the window adds pairing, the
#                                        lockdown reads, the list's sort and the first page)
# usage: bench/device_arrival.sh PROBE [MESSAGES [ROUNDS]]   (UIPROBE beside it, or in $UIPROBE)
set -eu
PROBE=${1:?usage: bench/device_arrival.sh PROBE [MESSAGES [ROUNDS]]}
MESSAGES=${2:-100000}
ROUNDS=${3:-3}
UIPROBE=${UIPROBE:-$(dirname "$PROBE")/../uiprobe/larkspindle-uiprobe}
HERE=$(cd "$(dirname "$0")" && pwd)
UDID=00008030-001A2B3C4D5E6F70
WORK=$(mktemp -d)
. "$HERE/fake_phone.sh"
cleanup() {
  stop_fake_phones
  rm -rf "$WORK"
}
trap cleanup EXIT
unset XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen

python3 "$HERE/../tests/ui/make_device_backups.py" "$PROBE" "$WORK/backups" "$MESSAGES" $((MESSAGES / 100)) >"$WORK/backups.json"
BACKUP=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["plain"])' "$WORK/backups.json")

python3 -c 'import json, sys
print(json.dumps({"devices": [{"udid": sys.argv[1], "paired": True,
    "mb2": {"scenario": "backup", "folder": sys.argv[2], "batch": 200}}]}))' "$UDID" "$BACKUP" >"$WORK/config.json"
mkdir -p "$WORK/fake"
USBMUXD_SOCKET_ADDRESS=$(start_fake_phone "$WORK/fake" "$WORK/config.json")
export USBMUXD_SOCKET_ADDRESS

window_ms() {
  fresh
  if ! "$UIPROBE" window-device --timeout 600 >"$WORK/window.log" 2>&1; then
    echo "failed: window-device" >&2
    tail -5 "$WORK/window.log" >&2
    exit 1
  fi
  sed -n 's/^ms\ttotal=//p' "$WORK/window.log"
}

parts_ms() {
  fresh
  b=$(timed "$PROBE" device-backup "$UDID" "$WORK/home/job")
  c=$(timed "$PROBE" backup-cache "$WORK/home/job/$UDID")
  cache=$(grep -v '^[0-9]*$' "$WORK/last.log" | tail -1)
  r=$(timed "$PROBE" read "$cache/file-relay/var/mobile/Library/SMS/sms.db")
  echo "$b $c $r"
}

best_window=
best_parts=
round=1
while [ "$round" -le "$ROUNDS" ]; do
  w=$(window_ms)
  set -- $(parts_ms)
  p=$(( $1 + $2 + $3 ))
  echo "round $round: window ${w} ms; parts ${p} ms (device-backup $1, backup-cache $2, read $3)"
  best_window=$(least "$best_window" "$w")
  best_parts=$(least "$best_parts" "$p")
  round=$((round + 1))
done
echo "arrival $best_window $best_parts $(python3 -c "print('%.2f' % ($best_window / $best_parts))")"

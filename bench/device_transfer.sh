#!/bin/sh
# The transfer of a local database's messages to a phone through the main window
# (larkspindle-uiprobe window-transfer --to-phone, its "ms": from the command to its success
# box) against the sum of its parts run by the probe on a copy of the same temporary backup: the
# merge into the backup with its restore manifest (transfer), then the restore (device-restore).
# The phone is the tests' fake, through the real libimobiledevice: it serves a small generated
# computer backup as its device backup, for the window's arrival, and takes the restore. The
# local database holds MESSAGES messages in MESSAGES/100 chats (gen-db); each run has a fresh
# data folder and temporary backup folder.
# Prints each round's figures, then the best of ROUNDS alternating rounds:
#   transfer WINDOW_MS PARTS_MS
#   ratio X (target at most 1.2)
# usage: bench/device_transfer.sh PROBE [MESSAGES [ROUNDS]]   (UIPROBE beside it, or in $UIPROBE)
set -eu
PROBE=${1:?usage: bench/device_transfer.sh PROBE [MESSAGES [ROUNDS]]}
MESSAGES=${2:-200000}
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

python3 "$HERE/../tests/ui/make_device_backups.py" "$PROBE" "$WORK/backups" >"$WORK/backups.json"
BACKUP=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["plain"])' "$WORK/backups.json")
LOCAL_DB="$WORK/local/sms.db"
mkdir -p "$WORK/local"
"$PROBE" gen-db "$LOCAL_DB" --messages "$MESSAGES" --chats $((MESSAGES / 100 + 1)) --attachments 0 --seed 5 >/dev/null

python3 -c 'import json, sys
print(json.dumps({"devices": [{"udid": sys.argv[1], "paired": True,
    "mb2": {"scenario": "backup_restore", "folder": sys.argv[2], "batch": 200}}]}))' "$UDID" "$BACKUP" >"$WORK/config.json"
mkdir -p "$WORK/fake"
USBMUXD_SOCKET_ADDRESS=$(start_fake_phone "$WORK/fake" "$WORK/config.json")
export USBMUXD_SOCKET_ADDRESS

window_ms() {
  fresh
  db="$("$UIPROBE" data-folder 2>/dev/null)/local_databases/Bench/file-relay/var/mobile/Library/SMS"
  mkdir -p "$db"
  cp "$LOCAL_DB" "$db/sms.db"
  if ! "$UIPROBE" window-transfer --local Bench --to-phone --timeout 1200 >"$WORK/window.log" 2>&1; then
    echo "failed: window-transfer" >&2
    tail -5 "$WORK/window.log" >&2
    exit 1
  fi
  sed -n 's/^result\t.*\tms=//p' "$WORK/window.log"
}

# The temporary backup as the window's arrival leaves it: the phone's backup folder as it is sent.
parts_ms() {
  fresh
  mkdir -p "$WORK/home/job"
  cp -R "$BACKUP" "$WORK/home/job/$UDID"
  t=$(timed "$PROBE" transfer "$LOCAL_DB" "$WORK/home/job/$UDID" --country US)
  r=$(timed "$PROBE" device-restore "$UDID" "$WORK/home/job")
  echo "$t $r"
}

best_window=
best_parts=
round=1
while [ "$round" -le "$ROUNDS" ]; do
  w=$(window_ms)
  set -- $(parts_ms)
  p=$(( $1 + $2 ))
  echo "round $round: window ${w} ms; parts ${p} ms (transfer $1, device-restore $2)"
  best_window=$(least "$best_window" "$w")
  best_parts=$(least "$best_parts" "$p")
  round=$((round + 1))
done
echo "transfer $best_window $best_parts"
echo "ratio $(python3 -c "print('%.2f' % ($best_window / $best_parts))") (target at most 1.2)"

#!/usr/bin/env bash
# Pictures of the main window, for checking by eye. In a temporary HOME it lays out a data folder
# with the probe (local database "Family"; virtual devices "Demo iPhone" with a generated message
# database and "Empty" without one), then, under Xvfb, starts build/bin/larkspindle, waits for
# its window and saves the X screen as OUT/app.png; then larkspindle-uiprobe saves the scenes
# of the window (OUT/SCENE.png and, on X, OUT/SCENE-screen.png; see larkspindle-uiprobe scenes),
# and the update check's scenes 20-update-offer, 21-update-forced and 22-status-link against a
# local web service.
#
# Usage: tools/ui-shots.sh [--offscreen] [--built BUILD] [OUT]   (OUT defaults to build/ui-shots)
#   --offscreen     no Xvfb and no application run: only the scenes, drawn offscreen
#   --built BUILD   use that finished build instead of running scripts/setup (setup and build)
set -euo pipefail
cd "$(dirname "$0")/.."

# The update check's scenes: python's http.server (which ignores the query string) serves a
# download link and a status-bar anchor from a temporary folder, and LARKSPINDLE_WEB_HOST points
# at it for these runs only. 20-update-offer and 22-status-link follow an old check time;
# 21-update-forced has none. The printed lines are checked: the offer is declined and stores the
# time, the forced download opens the link and ends, the status-bar link is stored restyled.
update_scenes() {
  local uiprobe=$1 out=$2 data=$3
  local www pid port= status=0
  www=$(mktemp -d)
  python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$www" >"$www.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    port=$(sed -n 's/^Serving HTTP on .* port \([0-9]*\) .*/\1/p' "$www.log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "ui-shots: the local web service did not start" >&2
    kill "$pid" 2>/dev/null || true
    rm -rf "$www" "$www.log"
    return 1
  fi
  local link="http://127.0.0.1:$port/download/larkspindle.dmg"
  printf '%s' "$link" >"$www/sms_check_update.php"
  printf '<a href="http://127.0.0.1:%s/whats-new">Larkspindle 3 is here: see what is new</a>' "$port" >"$www/adv.php"

  rm -f "$data/last-adv"
  printf '%s' $(( $(date +%s) - 2 * 86400 )) >"$data/last-check-version-time"
  LARKSPINDLE_WEB_HOST=127.0.0.1:$port "$uiprobe" scenes "$out" 20-update-offer 22-status-link >"$www/offer.out" || status=1
  cat "$www/offer.out"
  grep -q '^last-check-version-time: [0-9]' "$www/offer.out" || status=1
  grep -q '^exit$' "$www/offer.out" && status=1
  grep -qF 'last-adv: <a style="color:#FF8B00;text-decoration:none;" href=' "$www/offer.out" || status=1

  rm -f "$data/last-check-version-time"
  LARKSPINDLE_WEB_HOST=127.0.0.1:$port "$uiprobe" scenes "$out" 21-update-forced >"$www/forced.out" || status=1
  cat "$www/forced.out"
  grep -qx "open $link" "$www/forced.out" || status=1
  grep -qx 'exit' "$www/forced.out" || status=1
  grep -qx 'last-check-version-time: (absent)' "$www/forced.out" || status=1

  kill "$pid"
  wait "$pid" 2>/dev/null || true
  rm -rf "$www" "$www.log"
  [ $status = 0 ] || echo "ui-shots: the update scenes did not go as expected" >&2
  return $status
}

if [ "${1:-}" = --in-xvfb ]; then
  "$UI_SHOTS_APP" &
  pid=$!
  for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Larkspindle Textvault for Mac"' && break
    sleep 0.2
  done
  sleep 1
  status=0
  "$UI_SHOTS_UIPROBE" grab-root "$UI_SHOTS_OUT/app.png" | sed 's/^root/app/' || status=1
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  "$UI_SHOTS_UIPROBE" scenes "$UI_SHOTS_OUT" || status=1
  update_scenes "$UI_SHOTS_UIPROBE" "$UI_SHOTS_OUT" "$UI_SHOTS_DATA" || status=1
  exit $status
fi

offscreen=0
build=
while [ $# -gt 0 ]; do
  case $1 in
    --offscreen) offscreen=1; shift ;;
    --built) build=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ -z "$build" ]; then
  scripts/setup
  build=build
fi
out=${1:-$build/ui-shots}
probe=$build/tools/probe/larkspindle-probe
uiprobe=$build/tools/uiprobe/larkspindle-uiprobe
app=$build/bin/larkspindle
mkdir -p "$out"
out=$(cd "$out" && pwd)

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache XDG_CONFIG_HOME=$home/.config
export XDG_RUNTIME_DIR=$home/.runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# No web requests, and no phone: the device watcher looks for a usbmuxd socket that is not there.
unset LARKSPINDLE_WEB_HOST
export USBMUXD_SOCKET_ADDRESS=UNIX:$home/no-usbmuxd

data=$(QT_QPA_PLATFORM=offscreen "$uiprobe" data-folder)
"$probe" gen-db "$home/family.db" --messages 240 --chats 5 --attachments 0 --seed 7 >/dev/null
"$probe" backup-local "$home/family.db" "$data/local_databases/Family" >/dev/null 2>&1
demo="$data/virtual_ios/Demo iPhone/file-relay/var/mobile/Library/SMS"
mkdir -p "$demo" "$data/virtual_ios/Empty"
"$probe" gen-db "$demo/sms.db" --messages 400 --chats 6 --attachments 0 --seed 11 >/dev/null

if [ "$offscreen" = 1 ]; then
  export QT_QPA_PLATFORM=offscreen
  status=0
  "$uiprobe" scenes "$out" || status=1
  update_scenes "$uiprobe" "$out" "$data" || status=1
  exit $status
fi

# Under Xvfb, where this script runs itself again with --in-xvfb: the application as a user
# starts it, pictured from outside, then the scenes.
export UI_SHOTS_APP=$app UI_SHOTS_UIPROBE=$uiprobe UI_SHOTS_OUT=$out UI_SHOTS_DATA=$data
trap - EXIT
status=0
xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb "$0" --in-xvfb || status=$?
rm -rf "$home"
exit $status

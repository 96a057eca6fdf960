#!/usr/bin/env bash
# How long the main window's message search takes for a keyword that matches nothing (a full
# pass over the list), against sqlite3 running the same search over the same file (best of
# alternating rounds). The database is generated (gen-db) and backed up into the local database
# "Bench" of a temporary data folder; per round: larkspindle-uiprobe search (the search alone,
# best of its own rounds, with the database already selected and listed), then sqlite3's
# "select rowid from message where text like '%KW%'" (its own timer: the query alone). Target:
# the window's search at most 5 times sqlite3's.
#
# Usage: bench/ui_search.sh [BUILD_DIR [MESSAGES [ROUNDS]]]
#        (defaults: build, 200000, 5; use a Release or RelWithDebInfo build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
messages=${2:-200000}
rounds=${3:-5}
keyword=qzxjvkw

command -v sqlite3 >/dev/null || { echo "needs the sqlite3 command" >&2; exit 1; }
cmake --build "$build" --target larkspindle-probe larkspindle-uiprobe >/dev/null
probe=$build/tools/probe/larkspindle-probe
uiprobe=$build/tools/uiprobe/larkspindle-uiprobe

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache XDG_CONFIG_HOME=$home/.config
export XDG_RUNTIME_DIR=$home/.runtime QT_QPA_PLATFORM=offscreen
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset LARKSPINDLE_WEB_HOST
export USBMUXD_SOCKET_ADDRESS=UNIX:$home/no-usbmuxd

data=$("$uiprobe" data-folder)
"$probe" gen-db "$home/source.db" --messages "$messages" --chats 10 --attachments 0 --seed 1 >/dev/null
"$probe" backup-local "$home/source.db" "$data/local_databases/Bench" >/dev/null 2>&1
db="$data/local_databases/Bench/file-relay/var/mobile/Library/SMS/sms.db"
[ "$(sqlite3 -readonly "$db" "select count(*) from message where text like '%$keyword%';")" = 0 ] \
  || { echo "the keyword $keyword is in the database" >&2; exit 1; }

# The smaller of a best so far (empty at first) and a new value.
least() { if [ -z "$1" ] || awk -v a="$2" -v b="$1" 'BEGIN { exit !(a < b) }'; then echo "$2"; else echo "$1"; fi; }

best_search=
best_sqlite=
line=
for _ in $(seq "$rounds"); do
  line=$("$uiprobe" search "$home" Bench "$keyword" 3)
  ms=$(sed -n 's/^search: .*, \([0-9]*\) ms$/\1/p' <<<"$line")
  [ -n "$ms" ] || { echo "unexpected output: $line" >&2; exit 1; }
  best_search=$(least "$best_search" "$ms")
  seconds=$(printf '.timer on\nselect rowid from message where text like '"'%%%s%%'"';\n' "$keyword" \
    | sqlite3 -readonly "$db" | sed -n 's/^Run Time: real \([0-9.]*\).*/\1/p')
  [ -n "$seconds" ] || { echo "sqlite3 printed no time" >&2; exit 1; }
  best_sqlite=$(least "$best_sqlite" "$(awk -v s="$seconds" 'BEGIN { printf "%.1f", s * 1000 }')")
done

echo "$line"
echo "window search: $best_search ms; sqlite3: $best_sqlite ms"
awk -v w="$best_search" -v s="$best_sqlite" 'BEGIN { printf "ratio search/sqlite3: %.2f (target at most 5.00)\n", w / (s > 0 ? s : 0.1) }'

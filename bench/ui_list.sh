#!/usr/bin/env bash
# How long the main window takes to show a whole local database and its largest chat, against
# the probe reading the same (best of several rounds). The database is generated (gen-db) and
# backed up into the local database "Bench" of a temporary data folder; per round:
# larkspindle-probe read --local of it (its ms=, the reading alone), the same with --chat of its
# largest chat, and larkspindle-uiprobe bench Bench (read into the node's model, sorted in the
# list's order, listed with the list painted, first conversation page painted; then the largest
# chat from the model). Targets: the window's database total at most 1.25 times the read, its
# chat total at most 0.30 times the chat's read.
#
# Usage: bench/ui_list.sh [BUILD_DIR [MESSAGES CHATS [ROUNDS]]]
#        (defaults: build, 200000 10, 5; use a Release or RelWithDebInfo build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
messages=${2:-200000}
chats=${3:-10}
rounds=${4:-5}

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
"$probe" gen-db "$home/source.db" --messages "$messages" --chats "$chats" --attachments 0 --seed 1 >/dev/null
"$probe" backup-local "$home/source.db" "$data/local_databases/Bench" >/dev/null 2>&1
db="$data/local_databases/Bench/file-relay/var/mobile/Library/SMS/sms.db"
read -r chat chat_messages < <(sqlite3 -readonly -separator ' ' "$db" \
  "select chat_id, count(*) from chat_message_join group by chat_id order by count(*) desc, chat_id limit 1;")
total_messages=$(sqlite3 -readonly "$db" "select count(*) from message;")
total_chats=$(sqlite3 -readonly "$db" "select count(*) from chat;")

# The smaller of a best so far (empty at first) and a new value.
least() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }
# The value of KEY= in a line.
field() { sed -n "s/.*\\b$1=\\([0-9]*\\).*/\\1/p" <<<"$2"; }

best_read=
best_chat_read=
best_total=
best_chat=
for _ in $(seq "$rounds"); do
  line=$("$probe" read "$db" --local)
  best_read=$(least "$best_read" "$(field ms "$line")")
  line=$("$probe" read "$db" --local --chat "$chat")
  best_chat_read=$(least "$best_chat_read" "$(field ms "$line")")

  out=$("$uiprobe" bench Bench)
  window=$(grep '^database ' <<<"$out")
  total=$(field total "$window")
  if [ -z "$best_total" ] || [ "$total" -lt "$best_total" ]; then
    best_total=$total
    best_window=$window
  fi
  best_chat=$(least "$best_chat" "$(field total "$(grep '^chat ' <<<"$out")")")
done

echo "database: $total_messages messages in $total_chats chats; chat $chat: $chat_messages messages"
echo "read: $best_read ms; chat read: $best_chat_read ms"
echo "window, database: read $(field read "$best_window"), sort $(field sort "$best_window"), list $(field list "$best_window"), page $(field page "$best_window"), total $best_total ms"
echo "window, chat: total $best_chat ms"
awk -v t="$best_total" -v r="$best_read" 'BEGIN { printf "ratio database/read: %.2f (target at most 1.25)\n", t / (r > 0 ? r : 1) }'
awk -v u="$best_chat" -v s="$best_chat_read" 'BEGIN { printf "ratio chat/chat read: %.2f (target at most 0.30)\n", u / (s > 0 ? s : 1) }'

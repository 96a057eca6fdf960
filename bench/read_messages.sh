#!/usr/bin/env bash
# How fast the iOS 6+ reader fills the message model, against the sqlite3 command running the
# same reading queries to /dev/null on the same generated database, measured side by side in one
# run (best of several alternating rounds), plus the reader's peak memory per message beyond the
# message texts and attributedBody blobs. Targets: at most 2x the time of sqlite3, at most
# 1.5 KiB (1536 bytes) per message.
#
# Usage: bench/read_messages.sh [BUILD_DIR [MESSAGES CHATS ATTACHMENTS [ROUNDS]]]
#        (defaults: build-ios6, 200000 2000 20000, 5; use a Release or RelWithDebInfo build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-ios6}
messages=${2:-200000}
chats=${3:-2000}
attachments=${4:-20000}
rounds=${5:-5}

command -v sqlite3 >/dev/null || { echo "needs the sqlite3 command" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs GNU time (/usr/bin/time, Debian package time)" >&2; exit 1; }
cmake --build "$build" --target larkspindle-probe >/dev/null
probe=$build/tools/probe/larkspindle-probe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$probe" gen-db "$work/sms.db" --messages "$messages" --chats "$chats" --attachments "$attachments" --seed 1
"$probe" gen-db "$work/tiny.db" --messages 1 --chats 1 --attachments 0 --seed 1 >/dev/null

# What chats() and messages(model, 0) run on a phone database, in their order, after the open's
# own look at sqlite_master.
cat >"$work/queries.sql" <<'SQL'
select * from sqlite_master where type='table';
select * from chat;
select chat_id, max(date) as last from ( select cm.chat_id, m.date from chat_message_join as cm inner join message as m on cm.message_id=m.rowid ) as tmp group by chat_id;
select j.chat_id, h.* from chat_handle_join as j inner join handle as h on j.handle_id = h.rowid;
select j.chat_id, m.* from chat_message_join as j inner join message as m on j.message_id = m.rowid and m.item_type <> 4;
select ma.message_id, ma.attachment_id, cm.chat_id, a.* from message_attachment_join as ma inner join attachment as a on ma.attachment_id=a.rowid inner join chat_message_join as cm on ma.message_id=cm.message_id;
SQL

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# The smaller of a best so far (empty at first) and a new value.
least() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }

best_sqlite=
best_read=
best_whole=
for _ in $(seq "$rounds"); do
  start=$(now_ms)
  sqlite3 -readonly "$work/sms.db" <"$work/queries.sql" >/dev/null
  took=$(( $(now_ms) - start ))
  best_sqlite=$(least "$best_sqlite" "$took")

  start=$(now_ms)
  line=$("$probe" read "$work/sms.db")
  whole=$(( $(now_ms) - start ))
  read_ms=${line##*ms=}
  best_read=$(least "$best_read" "$read_ms")
  best_whole=$(least "$best_whole" "$whole")
done

peak_kib() { /usr/bin/time -f '%M' "$probe" read "$1" 2>&1 >/dev/null | tail -n 1; }
peak=$(peak_kib "$work/sms.db")
baseline=$(peak_kib "$work/tiny.db")
# In the model the texts are UTF-16 (two bytes a character), the blobs their own bytes.
payload=$(sqlite3 -readonly "$work/sms.db" \
  "select coalesce(sum(length(text)), 0) * 2 + coalesce(sum(length(attributedBody)), 0) from message;")

echo "$line"
echo "database: $messages messages in $chats chats, $attachments attachments"
echo "sqlite3, the same queries to /dev/null: ${best_sqlite} ms (best of $rounds)"
echo "larkspindle-probe read, the reading alone (ms=): ${best_read} ms (best of $rounds; whole run with copy and open ${best_whole} ms)"
awk -v r="$best_read" -v s="$best_sqlite" 'BEGIN { printf "ratio reader/sqlite3: %.2f (target at most 2.00)\n", r / (s > 0 ? s : 1) }'
awk -v p="$peak" -v b="$baseline" -v t="$payload" -v n="$messages" 'BEGIN {
  per = ((p - b) * 1024 - t) / n
  printf "peak memory: %d KiB, of a tiny database %d KiB; texts and blobs %d KiB\n", p, b, t / 1024
  printf "memory per message beyond texts and blobs: %.0f bytes (target at most 1536)\n", per
}'

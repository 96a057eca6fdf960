#!/bin/sh
# Backing up a phone database into a local database, against sqlite3 copying the same message
# rows with one INSERT INTO ... SELECT into an empty table of the same shape. Prints two ratios:
#   first  = first backup (new local database) / sqlite3 copy      target: at most 10
#   second = second backup (nothing new)      / first backup       target: at most 1
# The backup times are the job's own (the probe's "in N ms" on standard error), without reading.
# Each figure is the best of ROUNDS runs, taken in alternation, since one run on a shared machine
# varies by a fifth.
# usage: bench/backup_local.sh PROBE [MESSAGES [ROUNDS]]
set -eu
PROBE=${1:?usage: bench/backup_local.sh PROBE [MESSAGES [ROUNDS]]}
N=${2:-200000}
ROUNDS=${3:-3}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=offscreen HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data"
mkdir -p "$HOME"

"$PROBE" gen-db "$WORK/src.db" --messages "$N" --chats 500 --attachments 2000 --seed 7 >/dev/null

ms_now() { echo $(( $(date +%s%N) / 1000000 )); }
job_ms() { sed -n 's/^backup-local: .* in \([0-9]*\) ms$/\1/p' "$1"; }

least() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }

# The reference: the message rows copied by sqlite3 into an empty table of the same shape.
sqlite3 "$WORK/src.db" "select replace(sql, 'CREATE TABLE message', 'CREATE TABLE copy_target') || ';'
  from sqlite_master where name = 'message';" >"$WORK/shape.sql"
ref= first= second= round_ref=
for round in $(seq "$ROUNDS"); do
  start=$(ms_now)
  sqlite3 "$WORK/src.db" ".read $WORK/shape.sql" "INSERT INTO copy_target SELECT * FROM message;"
  round_ref=$(( $(ms_now) - start ))
  ref=$(least "$ref" "$round_ref")
  sqlite3 "$WORK/src.db" "DROP TABLE copy_target; VACUUM;"

  # A new local database each round; the second backup goes into the same one.
  rm -rf "$WORK/local"
  "$PROBE" backup-local "$WORK/src.db" "$WORK/local" >/dev/null 2>"$WORK/first.log"
  first=$(least "$first" "$(job_ms "$WORK/first.log")")
  "$PROBE" backup-local "$WORK/src.db" "$WORK/local" >/dev/null 2>"$WORK/second.log"
  second=$(least "$second" "$(job_ms "$WORK/second.log")")
  echo "round $round: sqlite3 $round_ref ms, first backup $(job_ms "$WORK/first.log") ms, second $(job_ms "$WORK/second.log") ms"
done
[ "$ref" -gt 0 ] || ref=1
rows=$(sqlite3 "$WORK/local/file-relay/var/mobile/Library/SMS/sms.db" "select count(*) from message;")

echo "messages: $N (local database rows after two backups: $rows)"
echo "sqlite3 INSERT INTO ... SELECT: ${ref} ms (best of $ROUNDS)"
echo "first backup: ${first} ms, second backup: ${second} ms (best of $ROUNDS)"
awk -v a="$first" -v r="$ref" 'BEGIN { printf "ratio first/sqlite3: %.2f (target <= 10)\n", a / r }'
awk -v b="$second" -v a="$first" 'BEGIN { printf "ratio second/first: %.2f (target <= 1)\n", b / a }'

#!/bin/sh
# The transfer into an encrypted backup (larkspindle-probe transfer): a phone database of MESSAGES
# messages (gen-db) in an encrypted Manifest.db backup, 20,000 messages chosen from another one.
# Prints three figures, each the best of ROUNDS runs taken in alternation:
#   rebuild / sqlite3            the probe's rebuild against sqlite3 doing the same deletions and a
#                                date-ordered INSERT ... SELECT of the same rows into a copy with the
#                                phone's indexes                                    target: <= 6
#   memory growth per message    the probe's peak memory with MESSAGES against MESSAGES/2 phone
#                                messages, per added message                        target: <= 512 bytes
#   merge / openssl              the probe's merge against `openssl enc -aes-256-cbc` of the rebuilt
#                                sms.db and of the plain Manifest.db into the folder, each synced,
#                                plus `sqlite3 .backup` of the plain Manifest.db    target: <= 1.5
# usage: bench/transfer.sh PROBE [MESSAGES [ROUNDS]]
set -eu
PROBE=${1:?usage: bench/transfer.sh PROBE [MESSAGES [ROUNDS]]}
N=${2:-200000}
ROUNDS=${3:-3}
CHOSEN=20000
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data"
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY || true

"$PROBE" gen-db "$WORK/phone.db" --messages "$N" --chats 500 --attachments 2000 --seed 7 >/dev/null
"$PROBE" gen-db "$WORK/half.db" --messages "$((N / 2))" --chats 500 --attachments 1000 --seed 7 >/dev/null
"$PROBE" gen-db "$WORK/chosen.db" --messages "$CHOSEN" --chats 100 --attachments 200 --seed 8 >/dev/null

# Encrypted Manifest.db backups (make_backups.py's), their sms.db the phone database.
python3 - "$HERE/../tests/backup" "$WORK" <<'EOF'
import hashlib, os, random, sys
sys.path.insert(0, sys.argv[1])
import make_backups as mb
work = sys.argv[2]
standard = mb.standard_records
for name in ("phone", "half"):
    contents = open(os.path.join(work, name + ".db"), "rb").read()
    def records(rng, contents=contents):
        result = standard(rng)
        for r in result:
            if r.path == "Library/SMS/sms.db":
                r.contents, r.size, r.digest = contents, len(contents), hashlib.sha1(contents).digest()
        return result
    mb.standard_records = records
    os.makedirs(os.path.join(work, "backups"), exist_ok=True)
    mb.make_encrypted_db(os.path.join(work, "backups"), random.Random(3), "backup-" + name)
EOF
PASSWORD=$(python3 -c "import sys; sys.path.insert(0, '$HERE/../tests/backup'); import make_backups; print(make_backups.PASSWORD)")

ms_now() { echo $(( $(date +%s%N) / 1000000 )); }
least() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }
step_ms() { sed -n "s/^transfer: .*$1 \([0-9]*\) ms.*$/\1/p" "$2"; }

# One transfer into a fresh copy of the backup with a fresh cache; prints the probe's peak memory
# in kilobytes. The copy and the cache stay for the references.
transfer() {
  rm -rf "$WORK/run" "$HOME"
  mkdir -p "$WORK/run" "$HOME"
  cp -a "$WORK/backups/backup-$1" "$WORK/run/backup"
  echo "$PASSWORD" | python3 -c '
import resource, subprocess, sys
with open(sys.argv[1], "w") as out, open(sys.argv[2], "w") as err:
    code = subprocess.run(sys.argv[3:], stdout=out, stderr=err).returncode
if code != 0:
    sys.exit("transfer failed: " + open(sys.argv[2]).read())
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$WORK/run/out" "$WORK/run/err" \
    "$PROBE" transfer "$WORK/chosen.db" "$WORK/run/backup" --password-stdin --export
}

# sqlite3 doing the rebuild's work: the same deletions, then the phone's and the chosen rows in
# date order into the emptied copy, whose indexes are the phone's.
sqlite_rebuild() {
  cp "$WORK/phone.db" "$WORK/run/ref.db"
  cols=$(sqlite3 "$WORK/phone.db" "select group_concat(char(34) || name || char(34), ',') from pragma_table_info('message') where name <> 'ROWID';")
  start=$(ms_now)
  sqlite3 "$WORK/run/ref.db" "delete from attachment; delete from chat; delete from handle; delete from message;
    delete from message_attachment_join; delete from chat_message_join; delete from chat_handle_join;
    update sqlite_sequence set seq=0 where name in ('handle', 'chat', 'message', 'attachment'); vacuum;
    attach '$WORK/phone.db' as phone; attach '$WORK/chosen.db' as chosen;
    begin;
    insert into main.chat select * from phone.chat; insert into main.handle select * from phone.handle;
    insert into main.chat_handle_join select * from phone.chat_handle_join;
    insert into main.attachment select * from phone.attachment;
    insert into main.message($cols) select $cols from (select $cols from phone.message
      union all select $cols from chosen.message) order by date;
    commit;"
  echo $(( $(ms_now) - start ))
}

# openssl and sqlite3 doing the merge's work on the same files.
openssl_merge() {
  key=$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n')
  plain=$(find "$HOME" -name Manifest-decrypted.db | head -n 1)
  copy=$(sed -n 's/^copy: //p' "$WORK/run/out")
  start=$(ms_now)
  openssl enc -aes-256-cbc -K "$key" -iv 00000000000000000000000000000000 -in "$copy" -out "$WORK/run/backup/ref-sms"
  sync "$WORK/run/backup/ref-sms"
  openssl enc -aes-256-cbc -K "$key" -iv 00000000000000000000000000000000 -in "$plain" -out "$WORK/run/backup/ref-manifest"
  sync "$WORK/run/backup/ref-manifest"
  sqlite3 "$plain" ".backup '$WORK/run/ref-manifest.db'"
  echo $(( $(ms_now) - start ))
}

rebuild= ref_rebuild= merge= ref_merge= peak= peak_half=
for round in $(seq "$ROUNDS"); do
  half_kb=$(transfer half)
  peak_half=$(least "$peak_half" "$half_kb")
  kb=$(transfer phone)
  peak=$(least "$peak" "$kb")
  r=$(step_ms rebuild "$WORK/run/err")
  m=$(step_ms merge "$WORK/run/err")
  rebuild=$(least "$rebuild" "$r")
  merge=$(least "$merge" "$m")
  rr=$(sqlite_rebuild)
  ref_rebuild=$(least "$ref_rebuild" "$rr")
  rm=$(openssl_merge)
  ref_merge=$(least "$ref_merge" "$rm")
  echo "round $round: rebuild $r ms (sqlite3 $rr ms), merge $m ms (openssl $rm ms), peak $kb KB ($half_kb KB at $((N / 2)))"
done
[ "$ref_rebuild" -gt 0 ] || ref_rebuild=1
[ "$ref_merge" -gt 0 ] || ref_merge=1

echo "phone messages: $N, chosen: $CHOSEN"
awk -v a="$rebuild" -v r="$ref_rebuild" 'BEGIN { printf "ratio rebuild/sqlite3: %.2f (target <= 6)\n", a / r }'
awk -v p="$peak" -v h="$peak_half" -v n="$N" \
  'BEGIN { printf "memory growth per phone message: %.0f bytes (target <= 512)\n", (p - h) * 1024 / (n - int(n / 2)) }'
awk -v a="$merge" -v r="$ref_merge" 'BEGIN { printf "ratio merge/openssl: %.2f (target <= 1.5)\n", a / r }'

#!/usr/bin/env bash
# How fast the export job writes a generated database's messages, against the sqlite3 command
# writing the same message rows joined with their handles as CSV to a file, measured side by side
# in one run (best of several alternating rounds). The export times are the job's own ("ms=" of
# `larkspindle-probe export`: after the model was read, without reading). Prints the ratios:
#   CSV  / sqlite3 -csv   target: at most 2
#   text / sqlite3 -csv   target: at most 2
#   HTML / sqlite3 -csv   target: at most 3
# and the time of a PDF export of a smaller database (reported only).
#
# Usage: bench/export.sh [BUILD_DIR [MESSAGES [PDF_MESSAGES [ROUNDS]]]]
#        (defaults: build-e3, 200000, 10000, 3; use a Release or RelWithDebInfo build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-e3}
messages=${2:-200000}
pdf_messages=${3:-10000}
rounds=${4:-3}

command -v sqlite3 >/dev/null || { echo "needs the sqlite3 command" >&2; exit 1; }
cmake --build "$build" --target larkspindle-probe >/dev/null
probe=$build/tools/probe/larkspindle-probe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen HOME="$work/home" XDG_DATA_HOME="$work/home/data"
mkdir -p "$HOME"
"$probe" gen-db "$work/sms.db" --messages "$messages" --chats 2000 --attachments 20000 --seed 1 >/dev/null
"$probe" gen-db "$work/pdf.db" --messages "$pdf_messages" --chats 100 --attachments 1000 --seed 1 >/dev/null

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# The smaller of a best so far (empty at first) and a new value.
least() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }
# Runs one export into a fresh output and prints the job's "ms=" figure.
export_ms() {
  local db=$1 format=$2
  rm -rf "$work/out"
  local out
  out=$("$probe" export "$db" --format "$format" "$work/out") || { echo "export $format failed: $out" >&2; exit 1; }
  echo "${out##*ms=}"
}

best_sqlite= best_csv= best_txt= best_html=
for _ in $(seq "$rounds"); do
  start=$(now_ms)
  sqlite3 -readonly -csv -header "$work/sms.db" \
    "select m.date, m.is_from_me, h.id, m.text from message as m left join handle as h on h.ROWID = m.handle_id;" \
    >"$work/reference.csv"
  best_sqlite=$(least "$best_sqlite" $(( $(now_ms) - start )))
  best_csv=$(least "$best_csv" "$(export_ms "$work/sms.db" csv)")
  best_txt=$(least "$best_txt" "$(export_ms "$work/sms.db" txt)")
  best_html=$(least "$best_html" "$(export_ms "$work/sms.db" html)")
done
[ "$best_sqlite" -gt 0 ] || best_sqlite=1
pdf=$(export_ms "$work/pdf.db" pdf)
pdf_files=$(ls "$work/out" | wc -l)

echo "database: $messages messages in 2000 chats (PDF: $pdf_messages messages in 100 chats)"
echo "sqlite3 -csv, message rows joined with their handles to a file: ${best_sqlite} ms (best of $rounds)"
echo "export job: CSV ${best_csv} ms, text ${best_txt} ms, HTML ${best_html} ms (best of $rounds)"
awk -v e="$best_csv" -v s="$best_sqlite" 'BEGIN { printf "ratio CSV/sqlite3: %.2f (target at most 2.00)\n", e / s }'
awk -v e="$best_txt" -v s="$best_sqlite" 'BEGIN { printf "ratio text/sqlite3: %.2f (target at most 2.00)\n", e / s }'
awk -v e="$best_html" -v s="$best_sqlite" 'BEGIN { printf "ratio HTML/sqlite3: %.2f (target at most 3.00)\n", e / s }'
echo "PDF export of $pdf_messages messages: ${pdf} ms ($pdf_files files)"

#!/usr/bin/env python3
"""Benchmark of the raw SQLite reader.

raw-tables: `larkspindle-probe raw-tables DB` over a database of about 100 MB against the
sqlite3 command running `select count(*)` on every table of the same file, in the same run;
prints the ratio (the target is at most 3).
carve: `larkspindle-probe carve DB message` over a copy of it with rows deleted; prints MB/s
(file size over wall time).

usage: bench/raw_reader_bench.py [PROBE] [--size-mb N] [--work DIR]
PROBE defaults to build/tools/probe/larkspindle-probe (build it in Release or RelWithDebInfo)."""
import argparse
import os
import random
import shutil
import sqlite3
import statistics
import subprocess
import sys
import time

TABLES = ("message", "handle", "attachment")


def make_database(path, size_mb):
    tmp = path + ".part"
    if os.path.exists(tmp):
        os.remove(tmp)
    db = sqlite3.connect(tmp)
    db.execute("PRAGMA page_size=4096")
    db.execute("PRAGMA journal_mode=OFF")
    db.execute("PRAGMA synchronous=OFF")
    db.execute("PRAGMA auto_vacuum=NONE")
    db.execute("CREATE TABLE message(ROWID INTEGER PRIMARY KEY, guid TEXT NOT NULL, text TEXT, handle_id INTEGER, "
               "date INTEGER, is_from_me INTEGER, service TEXT, attributedBody BLOB)")
    db.execute("CREATE INDEX message_date ON message(date)")
    db.execute("CREATE TABLE handle(ROWID INTEGER PRIMARY KEY, id TEXT NOT NULL, country TEXT, service TEXT)")
    db.execute("CREATE TABLE attachment(ROWID INTEGER PRIMARY KEY, guid TEXT, filename TEXT, total_bytes INTEGER)")
    rnd = random.Random(7)
    words = ["hello", "see", "you", "tomorrow", "ok", "thanks", "where", "are", "we", "meeting", "läuft", "🙂"]
    batch = 20000
    k = 0
    while os.path.getsize(tmp) < size_mb * 1024 * 1024:
        rows = []
        for _ in range(batch):
            k += 1
            text = " ".join(rnd.choice(words) for _ in range(rnd.randint(2, 40)))
            rows.append((k, "guid-%09d" % k, text, k % 500, 600000000 + k * 13, k % 2,
                         "iMessage" if k % 3 else "SMS", rnd.randbytes(rnd.randint(0, 120))))
        db.executemany("INSERT INTO message VALUES(?, ?, ?, ?, ?, ?, ?, ?)", rows)
        db.executemany("INSERT INTO attachment VALUES(?, ?, ?, ?)",
                       [(r[0], r[1], "/var/mobile/Library/SMS/Attachments/%d.jpg" % r[0], r[0] * 3) for r in rows[::10]])
        db.commit()
    db.executemany("INSERT INTO handle VALUES(?, ?, ?, ?)", [(h, "+4930%07d" % h, "de", "SMS") for h in range(1, 501)])
    db.commit()
    db.close()
    os.replace(tmp, path)


def timed(command, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        times.append(time.perf_counter() - start)
        if done.returncode != 0:
            sys.exit("%s failed: %s" % (command[0], done.stderr.decode(errors="replace")))
    return statistics.median(times), done.stdout


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("probe", nargs="?", default=os.path.join(here, "..", "build", "tools", "probe", "larkspindle-probe"))
    parser.add_argument("--size-mb", type=int, default=100)
    parser.add_argument("--work", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "larkspindle-bench"))
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    sqlite = shutil.which("sqlite3")
    if not sqlite:
        sys.exit("the sqlite3 command is needed (apt-get install sqlite3)")
    os.makedirs(args.work, exist_ok=True)

    path = os.path.join(args.work, "bench-%dmb.db" % args.size_mb)
    if not os.path.exists(path):
        print("making %s ..." % path, flush=True)
        make_database(path, args.size_mb)
    size = os.path.getsize(path)
    with open(path, "rb") as f:  # into the page cache, so both sides read from memory
        while f.read(1 << 24):
            pass

    # SQLite counts a table through its smallest covering index when it has one; NOT INDEXED
    # makes it walk the table's own b-tree, as raw-tables does. raw-tables also reads the whole
    # file into memory first (it must not map a file that a live connection may shrink).
    count_sql = "".join("select count(*) from %s;" % t for t in TABLES)
    scan_sql = "".join("select count(*) from %s not indexed;" % t for t in TABLES)
    reference, counted = timed([sqlite, path, count_sql], args.repeat)
    scan, _ = timed([sqlite, path, scan_sql], args.repeat)
    ours, listed = timed([args.probe, "raw-tables", path], args.repeat)
    expected = [line.split()[-1] for line in listed.decode().splitlines()]
    if expected != counted.decode().split():
        sys.exit("raw-tables disagrees with sqlite3: %s vs %s" % (listed.decode(), counted.decode()))
    ratio = ours / reference
    print("raw-tables over %.1f MB: %.3f s; sqlite3 count(*): %.3f s, ratio %.2f (target <= 3: %s); "
          "sqlite3 count(*) not indexed: %.3f s, ratio %.2f"
          % (size / 1e6, ours, reference, ratio, "met" if ratio <= 3 else "NOT met", scan, ours / scan))

    carved = os.path.join(args.work, "bench-%dmb-deleted.db" % args.size_mb)
    if not os.path.exists(carved):
        shutil.copyfile(path, carved + ".part")
        db = sqlite3.connect(carved + ".part")
        db.execute("PRAGMA secure_delete=OFF")
        db.execute("DELETE FROM message WHERE ROWID % 5 = 2 OR ROWID % 1000 < 50")
        db.commit()
        db.close()
        os.replace(carved + ".part", carved)
    carved_size = os.path.getsize(carved)
    with open(carved, "rb") as f:
        while f.read(1 << 24):
            pass
    seconds, records = timed([args.probe, "carve", carved, "message"], max(1, args.repeat // 2))
    print("carve over %.1f MB: %.2f s, %.1f MB/s, %d deleted records"
          % (carved_size / 1e6, seconds, carved_size / 1e6 / seconds, records.count(b"\n")))


if __name__ == "__main__":
    main()

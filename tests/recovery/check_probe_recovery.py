#!/usr/bin/env python3
"""Checks `larkspindle-probe raw-tables` and `carve` against Python's sqlite3: the row count of
every table equals SELECT count(*), and carving finds the rows that were deleted (and no live
row) in the JSON form the probe promises.

usage: check_probe_recovery.py PROBE WORKDIR"""
import json
import math
import os
import re
import sqlite3
import subprocess
import sys

LINE = re.compile(r'^\{"source": "(freelist-cell|page-free|raw)", "page": \d+, "rowid": -?\d+, "values": \[.*\]\}$')


def fail(message):
    sys.exit("FAIL: " + message)


def run(probe, *args):
    done = subprocess.run([probe, *args], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout, done.stderr


def as_json(value):
    """A value the way the probe prints it."""
    if isinstance(value, bytes):
        return {"hex": value.hex()}
    if isinstance(value, float) and not math.isfinite(value):
        return None
    return value


def key(values):
    """Values as a comparable key. Numbers compare by value: SQLite stores a whole number of a
    REAL column as an integer, and the file holds what was stored."""
    return tuple(("hex", v["hex"]) if isinstance(v, dict) else v for v in values)


def make(path):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("PRAGMA page_size=4096")
    db.execute("PRAGMA auto_vacuum=NONE")
    db.execute("PRAGMA journal_mode=DELETE")
    db.execute("PRAGMA secure_delete=OFF")
    db.execute("CREATE TABLE m(id INTEGER PRIMARY KEY, guid TEXT NOT NULL, body TEXT, n INTEGER DEFAULT NULL, "
               "r REAL, b BLOB)")
    db.execute("CREATE INDEX m_n ON m(n)")
    db.execute("CREATE TABLE seq(id INTEGER PRIMARY KEY AUTOINCREMENT, v)")
    db.execute("CREATE TABLE plain(a TEXT, b INTEGER)")
    db.execute("CREATE TABLE w(k TEXT PRIMARY KEY, v) WITHOUT ROWID")
    db.execute("CREATE VIEW v AS SELECT * FROM m")
    rows = []
    for k in range(1, 801):
        body = 'say "hi"\n\tä€ ' + "x" * (k % 90) if k % 10 else None
        r = float("inf") if k == 14 else (float("-inf") if k == 21 else k / 8 + 0.125)
        row = (k, "guid-%05d" % k, body, None if k % 6 == 0 else k * 1000 - 400000, r, bytes([k % 256, 7]) if k % 3 else None)
        rows.append(row)
        db.execute("INSERT INTO m VALUES(?, ?, ?, ?, ?, ?)", row)
        db.execute("INSERT INTO seq(v) VALUES(?)", (k,))
        db.execute("INSERT INTO plain VALUES(?, ?)", (str(k), k))
        db.execute("INSERT INTO w VALUES(?, ?)", ("k%04d" % k, k))
    db.commit()
    db.execute("DELETE FROM m WHERE id % 9 = 4")
    db.execute("DELETE FROM w WHERE v % 5 = 0")
    db.commit()
    deleted = [r for r in rows if r[0] % 9 == 4]
    live = [r for r in rows if r[0] % 9 != 4]
    counts = [(name, db.execute('SELECT count(*) FROM "%s"' % name).fetchone()[0])
              for (name,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid")]
    db.close()
    return deleted, live, counts


def main():
    probe, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, "probe.db")
    deleted, live, counts = make(path)

    code, out, err = run(probe, "raw-tables", path)
    if code != 0:
        fail("raw-tables exited %d: %s" % (code, err))
    expected = "".join("%s %d\n" % (name, count) for name, count in counts)
    if out != expected:
        fail("raw-tables printed\n%s\nexpected\n%s" % (out, expected))

    code, out, err = run(probe, "carve", path, "m")
    if code != 0:
        fail("carve exited %d: %s" % (code, err))
    found = []
    for line in out.splitlines():
        if not LINE.match(line):
            fail("not a record line: " + line)
        record = json.loads(line)
        if record["values"][0] is not None or len(record["values"]) != 6:
            fail("values[0] must be null, six values: " + line)
        found.append(record)
    keyed = {key(r["values"][1:]): r for r in found}
    live_keys = {key([as_json(v) for v in row[1:]]) for row in live}
    # SQLite overwrites some freed cells when it rebalances pages; a deleted row must be carved
    # when its guid and text still lie in the file side by side.
    with open(path, "rb") as f:
        data = f.read()
    intact = [row for row in deleted if (row[1] + (row[2] or "")).encode() in data]
    if len(intact) < len(deleted) // 2:
        fail("only %d of %d deleted rows left in the file: the fixture is too weak" % (len(intact), len(deleted)))
    for row in intact:
        wanted = key([as_json(v) for v in row[1:]])
        if wanted not in keyed:
            fail("deleted row %d not carved" % row[0])
        if keyed[wanted]["rowid"] not in (0, row[0]):
            fail("deleted row %d carved with rowid %d" % (row[0], keyed[wanted]["rowid"]))
    for record in found:
        if key(record["values"][1:]) in live_keys:
            fail("a live row was reported as deleted: %s" % record)

    # Tables whose first column is no INTEGER PRIMARY KEY, missing tables and bad usage.
    for table in ("plain", "w"):
        code, _, _ = run(probe, "carve", path, table)
        if code != 2:
            fail("carve %s exited %d, expected 2" % (table, code))
    code, _, _ = run(probe, "carve", path, "nothing")
    if code != 1:
        fail("carve of a missing table exited %d, expected 1" % code)
    code, _, _ = run(probe, "carve", path)
    if code != 2:
        fail("carve without a table exited %d, expected 2" % code)
    code, _, _ = run(probe, "raw-tables", os.path.join(work, "missing.db"))
    if code != 1:
        fail("raw-tables of a missing file exited %d, expected 1" % code)
    print("probe raw-tables and carve agree with sqlite3: %d records carved, %d of %d deleted rows intact"
          % (len(found), len(intact), len(deleted)))


if __name__ == "__main__":
    main()

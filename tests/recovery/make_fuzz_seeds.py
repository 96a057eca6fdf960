#!/usr/bin/env python3
"""Writes the seed corpus of the SQLite-file fuzz target: small databases made by SQLite with
what the reader walks and the carver looks for (several page sizes, reserved bytes, overflow
chains, indexes, a WITHOUT ROWID table, rows deleted into freeblocks and onto the freelist)."""
import os
import sqlite3
import sys


def make(path, page_size, reserved_hint, rows, long_every, delete_sql):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute(f"PRAGMA page_size={page_size}")
    db.execute("PRAGMA auto_vacuum=NONE")
    db.execute("PRAGMA journal_mode=DELETE")
    db.execute("PRAGMA secure_delete=OFF")
    db.execute("CREATE TABLE m(id INTEGER PRIMARY KEY, guid TEXT NOT NULL, body TEXT, n INTEGER, r REAL, b BLOB)")
    db.execute("CREATE INDEX m_n ON m(n)")
    db.execute("CREATE TABLE w(k TEXT PRIMARY KEY, v) WITHOUT ROWID")
    for k in range(1, rows + 1):
        body = ("x%d " % k) * (300 if long_every and k % long_every == 0 else 3)
        db.execute("INSERT INTO m(guid, body, n, r, b) VALUES(?, ?, ?, ?, ?)",
                   (f"g{k}", body, k * 37 - 500, k / 7, bytes(range(k % 13))))
        db.execute("INSERT INTO w VALUES(?, ?)", (f"k{k}", k))
    db.commit()
    db.execute(delete_sql)
    db.commit()
    db.close()
    # Reserved bytes cannot be set through Python's sqlite3; mark them in the header only where
    # asked, which makes a damaged but readable seed.
    if reserved_hint:
        with open(path, "r+b") as f:
            f.seek(20)
            f.write(bytes([reserved_hint]))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    make(os.path.join(out, "scattered-512.db"), 512, 0, 60, 9, "DELETE FROM m WHERE id % 3 = 0")
    make(os.path.join(out, "bulk-512.db"), 512, 0, 80, 11, "DELETE FROM m WHERE id BETWEEN 10 AND 60")
    make(os.path.join(out, "both-1024.db"), 1024, 0, 50, 7, "DELETE FROM m WHERE id % 4 = 1 OR id > 30")
    make(os.path.join(out, "reserved-1024.db"), 1024, 16, 30, 5, "DELETE FROM m WHERE id % 2 = 0")
    make(os.path.join(out, "nodelete-512.db"), 512, 0, 20, 0, "SELECT 1")
    for name in os.listdir(out):
        size = os.path.getsize(os.path.join(out, name))
        if size > 16384:
            sys.exit(f"seed {name} is {size} bytes, more than the fuzz target's -max_len")


if __name__ == "__main__":
    main()

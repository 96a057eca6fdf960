#!/usr/bin/env python3
"""Writes the seed corpus of the message-database fuzz target: every phone database of
fixtures/ (both schemas, the iOS 5 one with its MMS parts and property-list blobs) built by
Python's sqlite3 with small pages and vacuumed, so the seeds stay small.

    make_msgdb_fuzz_seeds.py DIR"""
import glob
import os
import sqlite3
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# The local database is the program's own, never read as a phone's.
PHONE_FIXTURES = ["ios5.sql", "conversation_ios5.sql", "ios6_early.sql", "ios6_newer.sql", "conversation_ios6.sql"]
MAX_LEN = 65536


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name in PHONE_FIXTURES:
        path = os.path.join(out, name[:-4] + ".db")
        for stale in glob.glob(path + "*"):
            os.remove(stale)
        db = sqlite3.connect(path)
        db.execute("PRAGMA page_size=512")
        db.execute("PRAGMA journal_mode=DELETE")
        with open(os.path.join(HERE, "fixtures", name), encoding="utf-8") as f:
            db.executescript(f.read())
        db.commit()
        db.execute("VACUUM")
        db.close()
        if os.path.getsize(path) > MAX_LEN:
            sys.exit("seed %s is %d bytes, more than the fuzz target's -max_len" % (path, os.path.getsize(path)))


if __name__ == "__main__":
    main()

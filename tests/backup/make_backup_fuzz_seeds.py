#!/usr/bin/env python3
"""Writes the seed corpus of one backup fuzz target from the backups make_backups.py makes:

    make_backup_fuzz_seeds.py keybag|mbdb|mbfile DIR

keybag: the BackupKeyBag of each encrypted backup's Manifest.plist; mbdb: each Manifest.mbdb;
mbfile: the "file" column (MBFile archive) of every row of the plain Manifest.db files."""
import os
import plistlib
import sqlite3
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    kind, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([sys.executable, os.path.join(HERE, "make_backups.py"), work], check=True,
                       stdout=subprocess.DEVNULL)
        seeds = {}
        for folder in sorted(os.listdir(work)):
            path = os.path.join(work, folder)
            if not os.path.isdir(path):
                continue
            if kind == "keybag":
                with open(os.path.join(path, "Manifest.plist"), "rb") as f:
                    keybag = plistlib.load(f).get("BackupKeyBag")
                if keybag:
                    seeds[folder] = keybag
            elif kind == "mbdb" and os.path.exists(os.path.join(path, "Manifest.mbdb")):
                with open(os.path.join(path, "Manifest.mbdb"), "rb") as f:
                    seeds[folder] = f.read()
            elif kind == "mbfile" and os.path.exists(os.path.join(path, "Manifest.db")):
                try:
                    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(path, "Manifest.db"), uri=True)
                    rows = db.execute("SELECT fileID, file FROM Files").fetchall()
                    db.close()
                except sqlite3.DatabaseError:
                    continue  # an encrypted Manifest.db
                for file_id, blob in rows:
                    if isinstance(blob, bytes):
                        seeds[folder + "-" + file_id] = blob
        if not seeds:
            sys.exit("no %s seeds" % kind)
        for name, data in seeds.items():
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()

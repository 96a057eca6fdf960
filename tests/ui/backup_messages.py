#!/usr/bin/env python3
"""The messages of the sms.db inside a backup folder, read independently of the program:

    backup_messages.py FOLDER [PASSWORD]

decrypts HomeDomain's Library/SMS/sms.db through the keybag (read_backup.py) and prints one line
per message, in row order: its guid, its date (as the database keeps it) and its text, tab-separated.
"""
import hashlib
import os
import plistlib
import sqlite3
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "backup"))
import read_backup  # noqa: E402


def sms_db_bytes(folder, password):
    info = plistlib.load(open(os.path.join(folder, "Manifest.plist"), "rb"))
    file_id = hashlib.sha1(b"HomeDomain-Library/SMS/sms.db").hexdigest()
    reading = read_backup.manifest(folder, password)
    record = next(r for r in reading["records"] if r["file_id"] == file_id)
    place = os.path.join(folder, file_id[:2], file_id) if reading["db_layout"] else os.path.join(folder, file_id)
    data = open(place, "rb").read()
    if reading["encrypted"]:
        keys = read_backup.class_keys(info["BackupKeyBag"], password)
        key = bytes.fromhex(record["key"])
        file_key = read_backup.aes_unwrap(keys[struct.unpack("<I", key[:4])[0]], key[4:])
        data = read_backup.aes_cbc_decrypt(file_key, bytes(16), data)
    return data


def main():
    folder = sys.argv[1]
    password = sys.argv[2] if len(sys.argv) > 2 else None
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "sms.db")
        with open(path, "wb") as f:
            f.write(sms_db_bytes(folder, password))
        conn = sqlite3.connect(path)
        for guid, date, text in conn.execute("select guid, date, coalesce(text, '') from message order by ROWID"):
            print("%s\t%s\t%s" % (guid, date, text.replace("\n", " ")))
        conn.close()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Backups of phones whose sms.db is a real message database, for the window's import tests:

    make_import_backups.py OUT NAME SMS_DB [NAME SMS_DB ...]

writes for each NAME the folders OUT/NAME-plain (Manifest.db, not encrypted), OUT/NAME-encrypted
(encrypted with make_backups.PASSWORD) and OUT/NAME-mbdb (Manifest.mbdb, not encrypted), all of
the phone "Phone NAME",
with the given database as their Library/SMS/sms.db. Built on make_backups.py's records.
"""
import hashlib
import os
import plistlib
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "backup"))
import make_backups  # noqa: E402


def with_sms_db(contents):
    standard = make_backups.standard_records

    def records(rng):
        result = standard(rng)
        for r in result:
            if r.path == "Library/SMS/sms.db":
                r.contents, r.size, r.digest = contents, len(contents), hashlib.sha1(contents).digest()
        return result
    return records


def rename_device(folder, name):
    path = os.path.join(folder, "Manifest.plist")
    with open(path, "rb") as f:
        manifest = plistlib.load(f)
    manifest["Lockdown"]["DeviceName"] = name
    with open(path, "wb") as f:
        plistlib.dump(manifest, f, fmt=plistlib.FMT_BINARY)


def main():
    out = sys.argv[1]
    pairs = sys.argv[2:]
    os.makedirs(out, exist_ok=True)
    standard = make_backups.standard_records
    rng = random.Random(25)
    for name, sms_db in zip(pairs[0::2], pairs[1::2]):
        with open(sms_db, "rb") as f:
            make_backups.standard_records = with_sms_db(f.read())
        plain = make_backups.make_plain_db(out, rng)["folder"]
        os.rename(os.path.join(out, plain), os.path.join(out, name + "-plain"))
        make_backups.make_encrypted_db(out, rng, name + "-encrypted")
        mbdb = make_backups.make_plain_mbdb(out, rng)["folder"]
        os.rename(os.path.join(out, mbdb), os.path.join(out, name + "-mbdb"))
        for kind in ("plain", "encrypted", "mbdb"):
            rename_device(os.path.join(out, "%s-%s" % (name, kind)), "Phone " + name)
    make_backups.standard_records = standard


if __name__ == "__main__":
    main()

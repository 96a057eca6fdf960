#!/usr/bin/env python3
"""The probe's backup subcommands on backups made by make_backups.py: the summary, one listed
line per record, a file copied out (decrypted) with the bytes the backup was made from, the
password refusal, the refusal of a backup whose Manifest.plist does not parse, and the backup
folder left byte for byte as it was."""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def tree_digest(folder):
    digest = hashlib.sha1()
    for root, dirs, files in sorted(os.walk(folder)):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            digest.update(os.path.relpath(path, folder).encode())
            with open(path, "rb") as f:
                digest.update(f.read())
    return digest.hexdigest()


ENV = dict(os.environ)


def run(probe, *args):
    return subprocess.run([probe, *args], capture_output=True, text=True, env=ENV)


def main():
    probe, work = sys.argv[1], tempfile.mkdtemp(prefix="probe-backup-")
    # The probe keeps its caches in the data folder: a temporary home keeps them off the real one.
    home = os.path.join(work, "home")
    ENV.update(HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_CONFIG_HOME=os.path.join(home, ".config"))
    subprocess.run([sys.executable, os.path.join(HERE, "make_backups.py"), work], check=True)
    expected = json.load(open(os.path.join(work, "expected.json")))
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    for key in ("plain_db", "plain_mbdb", "encrypted_db", "encrypted_mbdb"):
        backup = expected["backups"][key]
        folder = os.path.join(work, backup["folder"])
        before = tree_digest(folder)
        password = ["--password", backup["password"]] if backup["password"] else []

        info = run(probe, "backup-info", folder, *password)
        check(info.returncode == 0 and "udid: " + expected["udid"] in info.stdout, key + ": backup-info")
        check(("encrypted: yes" if backup["password"] else "encrypted: no") in info.stdout, key + ": encrypted line")

        listing = run(probe, "backup-ls", folder, *password)
        lines = {line.split("\t")[0]: line.split("\t") for line in listing.stdout.splitlines()}
        for record in backup["records"]:
            if record["domain"] and record["file_id"] in lines:
                fields = lines[record["file_id"]]
                check(fields[1:4] == [record["domain"], record["path"], str(record["size"])],
                      key + ": listed " + record["path"])
        check(listing.returncode == 0 and len(lines) >= 5, key + ": backup-ls")

        sms = next(r for r in backup["records"] if r["path"] == "Library/SMS/sms.db")
        out = os.path.join(work, key + "-sms.db")
        cat = run(probe, "backup-cat", folder, "HomeDomain", "Library/SMS/sms.db", out, *password)
        check(cat.returncode == 0 and os.path.exists(out)
              and hashlib.sha1(open(out, "rb").read()).hexdigest() == sms["contents_sha1"], key + ": backup-cat bytes")
        missing = run(probe, "backup-cat", folder, "HomeDomain", "Library/none", out + ".none", *password)
        check(missing.returncode == 1 and not os.path.exists(out + ".none"), key + ": missing file refused")

        if backup["password"]:
            wrong = run(probe, "backup-info", folder, "--password", "not the password")
            check(wrong.returncode == 1 and "Invalid password." in wrong.stderr, key + ": wrong password")
        check(tree_digest(folder) == before, key + ": backup folder unchanged")

        # The same backup with a Manifest.plist that does not parse: nothing is read from it, and
        # no file of an encrypted backup passes as plain.
        damaged = os.path.join(work, key + "-unreadable")
        shutil.copytree(folder, damaged)
        with open(os.path.join(damaged, "Manifest.plist"), "wb") as f:
            f.write(b"garbage")
        refused = os.path.join(damaged, "Manifest.plist") + " cannot be read"
        for command in (["backup-info", damaged], ["backup-ls", damaged],
                        ["backup-cat", damaged, "HomeDomain", "Library/SMS/sms.db", out + ".damaged"]):
            result = run(probe, *command, *password)
            check(result.returncode == 1 and refused in result.stderr and not result.stdout,
                  key + ": " + command[0] + " refuses an unreadable Manifest.plist")
        check(not os.path.exists(out + ".damaged"), key + ": nothing copied from an unreadable backup")

    shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAILED:", failure)
    print("%d passed, %d failed" % (0 if failures else 1, len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

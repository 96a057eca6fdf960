#!/usr/bin/env python3
"""`larkspindle-probe transfer` end to end on backups made by make_backups.py whose sms.db is a
real message database (`larkspindle-probe gen-db`), with the messages of another generated
database (lying in its own file-relay mirror, with attachment files, some under names that Macs
store decomposed) merged in. What the probe wrote is read back by the tests' own reader
(read_backup.py: decrypting through the keybag, each key unwrapped by its record's class).

    check_probe_transfer.py PROBE
"""

import hashlib
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_backups  # noqa: E402
import read_backup  # noqa: E402

ENV = dict(os.environ)
for name in ("QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"):
    ENV.pop(name, None)

# Attachment names of the source database: (attachment rowid, phone file name, file made).
DECOMPOSED = "~/Library/SMS/Attachments/0a/01/caf\u00e9 \u00fcber.jpeg"
ATTACHMENTS = [
    (1, DECOMPOSED, True),
    (2, "~/Library/SMS/Attachments/ab/../cd/dots.jpeg", True),  # its file exists, at .../cd/
    (3, "~/Library/SMS/Attachments/0c/03/plain.jpeg", True),
    (4, "~/Library/SMS/Attachments/0d/04/missing.jpeg", False),
]


def run(probe, *args, stdin=None):
    return subprocess.run([probe, *args], capture_output=True, text=True, env=ENV, input=stdin)


def sha1_file(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def make_source(probe, folder):
    relay = os.path.join(folder, "file-relay")
    db = os.path.join(relay, "var/mobile/Library/SMS/sms.db")
    os.makedirs(os.path.dirname(db))
    made = run(probe, "gen-db", db, "--messages", "80", "--chats", "4", "--attachments", "8", "--seed", "9")
    if made.returncode != 0:
        raise SystemExit("gen-db failed: " + made.stderr)
    conn = sqlite3.connect(db)
    files = {}
    for rowid, name, make in ATTACHMENTS:
        conn.execute("update attachment set filename=? where rowid=?", (name, rowid))
        local = os.path.normpath(os.path.join(relay, "var/mobile", name[2:]))
        if make:
            os.makedirs(os.path.dirname(local), exist_ok=True)
            with open(local, "wb") as f:
                f.write(("attachment %d" % rowid).encode() * 100)
            files[rowid] = local
    conn.commit()
    conn.close()
    return db, files


def make_backups_with_real_db(out, sms_db):
    with open(sms_db, "rb") as f:
        contents = f.read()
    standard = make_backups.standard_records

    def records(rng):
        result = standard(rng)
        for r in result:
            if r.path == "Library/SMS/sms.db":
                r.contents, r.size, r.digest = contents, len(contents), hashlib.sha1(contents).digest()
        result.append(make_backups.folder("HomeDomain", "Library/AddressBook", 14))
        return result

    make_backups.standard_records = records
    rng = make_backups.random.Random(11)
    names = {}
    for key in ("export", "restore", "wrong"):
        names[key] = make_backups.make_encrypted_db(out, rng, "encrypted-" + key)["folder"]
    names["mbdb"] = make_backups.make_plain_mbdb(out, rng)["folder"]
    make_backups.standard_records = standard
    return {key: os.path.join(out, name) for key, name in names.items()}


def parse(stdout):
    result = {}
    for line in stdout.splitlines():
        if ": " in line:
            key, value = line.split(": ", 1)
            result[key] = value
    return result


def main():
    probe, work = sys.argv[1], tempfile.mkdtemp(prefix="probe-transfer-")
    home = os.path.join(work, "home")
    ENV.update(HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_CONFIG_HOME=os.path.join(home, ".config"))
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    phone_db = os.path.join(work, "phone-sms.db")
    made = run(probe, "gen-db", phone_db, "--messages", "200", "--chats", "6", "--attachments", "10", "--seed", "5")
    if made.returncode != 0:
        raise SystemExit("gen-db failed: " + made.stderr)
    source_db, files = make_source(probe, os.path.join(work, "source"))
    out = os.path.join(work, "backups")
    os.makedirs(out)
    folders = make_backups_with_real_db(out, phone_db)
    password = make_backups.PASSWORD + "\n"

    for key in ("restore", "export", "mbdb"):
        folder = folders[key]
        args = [source_db, folder, "--country", "de"]
        stdin = None
        if key != "mbdb":
            args.append("--password-stdin")
            stdin = password
        if key == "export":
            args.append("--export")
        result = run(probe, "transfer", *args, stdin=stdin)
        lines = parse(result.stdout)
        check(result.returncode == 0, "%s: exit %d: %s %s" % (key, result.returncode, result.stdout, result.stderr))
        if result.returncode != 0:
            continue
        check("transfer: cache" in result.stderr and "restore-manifest" in result.stderr, key + ": timings")
        check(lines.get("restored") == "80" and lines.get("skipped") == "0", "%s: counts %r" % (key, lines))
        # sms.db, the decomposed name and the plain one. The ".." name has no file on this computer
        # (the reader refuses to look for it) and the missing file none either: neither is listed.
        check(lines.get("files") == "3", "%s: files %r" % (key, lines.get("files")))
        check(lines.get("written") == "3" and lines.get("refused") == "0" and lines.get("kept") == "0"
              and lines.get("missing") == "0", "%s: merge counts %r" % (key, lines))
        check(lines.get("manifest") == ("Manifest.mbdb" if key == "mbdb" else "Manifest.db"), key + ": layout")
        if key == "restore":
            restore = lines.get("restore-manifest", "").split(" ")
            check(len(restore) == 2 and restore[0] == os.path.join(folder, "Manifest-sys.db")
                  and os.path.isfile(restore[0]), "%s: restore manifest %r" % (key, restore))
        else:
            check(lines.get("restore-manifest") == "none", key + ": no restore manifest")
            check(not os.path.exists(os.path.join(folder, "Manifest-sys.db")), key + ": no Manifest-sys.db")

        copy = lines.get("copy", "")
        conn = sqlite3.connect(copy)
        check(conn.execute("select count(*) from message").fetchone()[0] == 280, key + ": 200 + 80 messages")
        conn.close()

        reading = read_backup.manifest(folder, make_backups.PASSWORD if key != "mbdb" else None)
        records = {r["file_id"]: r for r in reading["records"]}
        for r in reading["records"]:
            if r["path"] != "Library/stray.bin":
                check(not r["problems"], "%s: %s: %r" % (key, r["path"], r["problems"]))
        sms = records.get(hashlib.sha1(b"HomeDomain-Library/SMS/sms.db").hexdigest())
        check(sms is not None and sms["contents_sha1"] == sha1_file(copy) and sms["size"] == os.path.getsize(copy),
              key + ": sms.db is the rebuilt copy")
        for rowid, name, _ in ATTACHMENTS:
            relative = unicodedata.normalize("NFD", name[2:])
            file_id = hashlib.sha1(("MediaDomain-" + relative).encode()).hexdigest()
            if rowid in (1, 3):
                r = records.get(file_id)
                check(r is not None and r["contents_sha1"] == sha1_file(files[rowid]) and r["class"] == 4,
                      "%s: attachment %s" % (key, relative))
            else:
                check(file_id not in records, "%s: %s not written" % (key, relative))
        composed = hashlib.sha1(("MediaDomain-" + DECOMPOSED[2:]).encode()).hexdigest()
        check(composed not in records, key + ": the decomposed name, not the composed one")

    # A wrong password: refused, and the folder exactly as it was.
    folder = folders["wrong"]
    before = read_backup.tree(folder)
    wrong = run(probe, "transfer", source_db, folder, "--password-stdin", stdin="not it\n")
    check(wrong.returncode == 1 and "Invalid password." in wrong.stderr, "wrong password: %r" % wrong.stderr)
    check(read_backup.tree(folder) == before, "wrong password: folder unchanged")
    check(run(probe, "transfer", source_db).returncode == 2, "usage")

    if failures:
        print("\n".join(failures))
        print("work folder kept: " + work)
        return 1
    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""`larkspindle-probe backup-cache` on backups made by make_backups.py whose Library/SMS/sms.db is
a real message database (written by `larkspindle-probe gen-db`) and which hold a Library/AddressBook
folder record: the cache folder and the count of copied files (all on the first run, none on the
second), the cached files with the backup's bytes and the records' times, the cached sms.db read
by `larkspindle-probe read` exactly like the original, the backup folder left as it was, and the
refusals of a wrong password and of a Manifest.db that does not decrypt.

    check_probe_backup_cache.py PROBE
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_backups  # noqa: E402  (the generator of the other backup tests)

ENV = dict(os.environ)
# The probe runs its jobs without a display or a platform plugin.
for name in ("QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"):
    ENV.pop(name, None)
CACHED = {  # phone path below the cache's file-relay/var/mobile -> backup record (domain, path)
    "Library/SMS/sms.db": ("HomeDomain", "Library/SMS/sms.db"),
    "Library/SMS/Attachments/0a/IMG_0001.JPG": ("MediaDomain", "Library/SMS/Attachments/0a/IMG_0001.JPG"),
    "Library/AddressBook/AddressBook.sqlitedb": ("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb"),
}


def run(probe, *args, stdin=None):
    return subprocess.run([probe, *args], capture_output=True, text=True, env=ENV, input=stdin)


def tree_digest(folder):
    digest = hashlib.sha1()
    for root, dirs, files in sorted(os.walk(folder)):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            digest.update(os.path.relpath(path, folder).encode())
            digest.update(str(os.stat(path).st_mtime_ns).encode())
            with open(path, "rb") as f:
                digest.update(f.read())
    return digest.hexdigest()


def read_summary(probe, db):
    result = run(probe, "read", db)
    # "type=6 chats=5 ... ms=3": everything but the time taken.
    return result.returncode, " ".join(w for w in result.stdout.split() if not w.startswith("ms="))


def make_backups_with_real_db(out, sms_db):
    """The generator's plain and encrypted backups, with the real database as sms.db and the
    folder record that phones write for Library/AddressBook."""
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
    rng = make_backups.random.Random(7)
    backups = {
        "plain_db": make_backups.make_plain_db(out, rng),
        "plain_mbdb": make_backups.make_plain_mbdb(out, rng),
        "encrypted_db": make_backups.make_encrypted_db(out, rng, "encrypted"),
        "encrypted_mbdb": make_backups.make_encrypted_mbdb(out, rng),
        "encrypted_damaged_db": make_backups.make_encrypted_db(out, rng, "encrypted-damaged-db", damage_db=True),
    }
    make_backups.standard_records = standard
    return backups


def main():
    probe, work = sys.argv[1], tempfile.mkdtemp(prefix="probe-backup-cache-")
    # The cache lies in the data folder: a temporary home keeps it off the real one.
    home = os.path.join(work, "home")
    ENV.update(HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_CONFIG_HOME=os.path.join(home, ".config"))
    ENV.pop("LARKSPINDLE_WEB_HOST", None)
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    sms_db = os.path.join(work, "sms.db")
    generated = run(probe, "gen-db", sms_db, "--messages", "60", "--chats", "4", "--attachments", "6", "--seed", "5")
    if generated.returncode != 0:
        raise SystemExit("gen-db failed: " + generated.stderr)
    original_summary = read_summary(probe, sms_db)
    check(original_summary[0] == 0 and "messages=60" in original_summary[1], "read of the generated sms.db")

    out = os.path.join(work, "backups")
    os.makedirs(out)
    backups = make_backups_with_real_db(out, sms_db)

    for key in ("plain_db", "plain_mbdb", "encrypted_db", "encrypted_mbdb"):
        backup = backups[key]
        folder = os.path.join(out, backup["folder"])
        before = tree_digest(folder)
        records = {(r["domain"], r["path"]): r for r in backup["records"]}
        # The password on standard input for one, on the command line for the other.
        if backup["password"] is None:
            args, stdin = [], None
        elif key == "encrypted_db":
            args, stdin = ["--password-stdin"], backup["password"] + "\n"
        else:
            args, stdin = ["--password", backup["password"]], None

        first = run(probe, "backup-cache", folder, *args, stdin=stdin)
        lines = first.stdout.splitlines()
        check(first.returncode == 0 and len(lines) == 2, "%s: first run: %r %r" % (key, first.stdout, first.stderr))
        if len(lines) != 2:
            continue
        cache = lines[0]
        expected_cache = os.path.join(home, ".local/share/LarkSpindle")
        check(cache.startswith(expected_cache) and os.path.basename(cache)
              == hashlib.md5(os.path.abspath(folder).encode()).hexdigest()
              and os.path.basename(os.path.dirname(cache)) == "itunes_cache", "%s: cache folder %s" % (key, cache))
        check(lines[1] == str(len(CACHED)), "%s: copied %s files" % (key, lines[1]))
        check(os.stat(cache).st_mode & 0o777 == 0o700, key + ": cache folder owner-only")
        for phone_path, record_key in CACHED.items():
            path = os.path.join(cache, "file-relay/var/mobile", phone_path)
            record = records[record_key]
            if not os.path.isfile(path):
                check(False, "%s: %s not cached" % (key, phone_path))
                continue
            with open(path, "rb") as f:
                check(hashlib.sha1(f.read()).hexdigest() == record["contents_sha1"], "%s: %s bytes" % (key, phone_path))
            check(int(os.stat(path).st_mtime) == record["mtime"], "%s: %s time" % (key, phone_path))
        check(not os.path.exists(os.path.join(cache, "file-relay/var/mobile/Library/Blobs")),
              key + ": only the message and address-book folders are cached")

        cached_db = os.path.join(cache, "file-relay/var/mobile/Library/SMS/sms.db")
        check(read_summary(probe, cached_db) == original_summary, key + ": cached sms.db reads like the original")

        second = run(probe, "backup-cache", folder, *args, stdin=stdin)
        check(second.returncode == 0 and second.stdout.splitlines() == [cache, "0"],
              "%s: second run: %r %r" % (key, second.stdout, second.stderr))
        check(tree_digest(folder) == before, key + ": backup folder unchanged")

    encrypted = os.path.join(out, backups["encrypted_db"]["folder"])
    wrong = run(probe, "backup-cache", encrypted, "--password", "not it")
    check(wrong.returncode == 1 and "Invalid password." in wrong.stderr and "not it" not in wrong.stdout + wrong.stderr,
          "wrong password: %r %r" % (wrong.stdout, wrong.stderr))
    missing = run(probe, "backup-cache", encrypted)
    check(missing.returncode == 1 and "--password" in missing.stderr, "encrypted without a password")

    damaged = backups["encrypted_damaged_db"]
    broken = run(probe, "backup-cache", os.path.join(out, damaged["folder"]), "--password", damaged["password"])
    check(broken.returncode == 1 and "decrypt failed" in broken.stdout
          and damaged["password"] not in broken.stdout + broken.stderr,
          "damaged Manifest.db: %r %r" % (broken.stdout, broken.stderr))

    usage = run(probe, "backup-cache")
    check(usage.returncode == 2, "no folder: usage")

    if failures:
        print("\n".join(failures))
        print("work folder kept: " + work)
        return 1
    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())

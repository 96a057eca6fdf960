#!/usr/bin/env python3
"""The computer backups that the fake phone serves as its device backup in the window's arrival
tests: the backup tests' generator with a real message database (`larkspindle-probe gen-db`) as
Library/SMS/sms.db, plain and encrypted, one without any Library/SMS record, and one whose sms.db
is an SQLite file without message tables. Prints one JSON object: each backup's folder, the
password, and the messages and chat identifiers of the message database, counted with sqlite3.
MESSAGES and CHATS size the message database (60 and 4 by default).

    make_device_backups.py PROBE OUT [MESSAGES CHATS]
"""

import hashlib
import json
import os
import random
import sqlite3
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "backup"))
import make_backups  # noqa: E402

STANDARD = make_backups.standard_records


def records_with(contents, keep_sms=True):
    def records(rng):
        result = STANDARD(rng)
        for r in result:
            if r.path == "Library/SMS/sms.db":
                r.contents, r.size, r.digest = contents, len(contents), hashlib.sha1(contents).digest()
        if not keep_sms:
            result = [r for r in result if not r.path.startswith("Library/SMS")]
        result.append(make_backups.folder("HomeDomain", "Library/AddressBook", 14))
        return result
    return records


def made(out, name, contents, encrypted=False, keep_sms=True):
    folder = os.path.join(out, name)
    os.makedirs(folder)
    make_backups.standard_records = records_with(contents, keep_sms)
    rng = random.Random(7)
    if encrypted:
        return os.path.join(folder, make_backups.make_encrypted_db(folder, rng, "backup")["folder"])
    return os.path.join(folder, make_backups.make_plain_db(folder, rng)["folder"])


def main():
    probe, out = sys.argv[1], sys.argv[2]
    messages_wanted, chats_wanted = (sys.argv[3], sys.argv[4]) if len(sys.argv) == 5 else ("60", "4")
    os.makedirs(out, exist_ok=True)
    sms_db = os.path.join(out, "sms.db")
    env = {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY")}
    generated = subprocess.run([probe, "gen-db", sms_db, "--messages", messages_wanted, "--chats", chats_wanted, "--attachments", "0",
                                "--seed", "5"], capture_output=True, text=True, env=env)
    if generated.returncode != 0:
        raise SystemExit("gen-db failed: " + generated.stderr)
    with open(sms_db, "rb") as f:
        contents = f.read()
    conn = sqlite3.connect(sms_db)
    messages = conn.execute("SELECT COUNT(*) FROM message").fetchone()[0]
    chats = conn.execute("SELECT COUNT(DISTINCT chat_identifier) FROM chat").fetchone()[0]
    conn.close()

    broken_db = os.path.join(out, "broken.db")
    conn = sqlite3.connect(broken_db)
    conn.execute("CREATE TABLE notes (body TEXT)")
    conn.commit()
    conn.close()
    with open(broken_db, "rb") as f:
        broken = f.read()

    print(json.dumps({
        "plain": made(out, "plain", contents),
        "encrypted": made(out, "encrypted", contents, encrypted=True),
        "no_sms": made(out, "no_sms", contents, keep_sms=False),
        "broken_chats": made(out, "broken_chats", broken),
        "password": make_backups.PASSWORD,
        "messages": messages,
        "chats": chats,
    }))


if __name__ == "__main__":
    main()

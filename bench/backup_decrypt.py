#!/usr/bin/env python3
"""Throughput of copying a file out of an encrypted backup, against the openssl command.

Builds an encrypted backup holding one 200 MB file (and a keybag with small iteration counts,
so the unlock costs nothing), then times, side by side in this one run:
  - `larkspindle-probe backup-cat` of that file (unlock, manifest, decrypt, write),
  - `openssl enc -d -aes-256-cbc` of the same bytes with the same key into the same folder,
and prints both throughputs and their ratio (the program should reach at least 0.70), and the
ratio against openssl followed by an fsync, since the program syncs every copy before renaming it.
Then times the password check with realistic counts (10,000,000 PBKDF2-SHA256 rounds and
10,000 PBKDF2-SHA1 rounds) against `openssl kdf` with the same counts: one pass per stage.

Usage: bench/backup_decrypt.py [PROBE] [--mb N]   (PROBE defaults to build/tools/probe/larkspindle-probe)
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "backup"))
import make_backups as mb  # noqa: E402

PASSWORD = "bench password"


def best_of(runs, command):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def make_backup(folder, size, rng, iter_sha1=10, iter_sha256=50):
    os.makedirs(folder)
    keybag = mb.Keybag(rng, PASSWORD, two_stage=True, iter_sha1=iter_sha1, iter_sha256=iter_sha256)
    big = mb.Record("HomeDomain", "Library/SMS/Attachments/big.mov", inode=4, pclass=3,
                    contents=rng.randbytes(size))
    records = [mb.folder("HomeDomain", "", 1), mb.folder("HomeDomain", "Library", 2),
               mb.folder("HomeDomain", "Library/SMS", 3), big]
    mb.store_files(folder, records, db_layout=True, keybag=keybag, rng=rng)
    mb.write_manifest_db(os.path.join(folder, "Manifest.db"), records)
    mb.write_plists(folder, encrypted=True, keybag=keybag)
    return big, keybag


def main():
    args = sys.argv[1:]
    size_mb = 200
    if "--mb" in args:
        i = args.index("--mb")
        size_mb = int(args[i + 1])
        del args[i:i + 2]
    probe = os.path.abspath(args[0] if args else os.path.join(ROOT, "build", "tools", "probe", "larkspindle-probe"))
    work = tempfile.mkdtemp(prefix="larkspindle-bench-")
    env = dict(os.environ, HOME=work, XDG_DATA_HOME=os.path.join(work, "data"), XDG_CACHE_HOME=os.path.join(work, "cache"))
    try:
        rng = random.Random(7)
        backup = os.path.join(work, "backup")
        big, _ = make_backup(backup, size_mb * 1024 * 1024, rng)
        stored = os.path.join(backup, big.file_id[:2], big.file_id)
        out_probe = os.path.join(work, "out-probe.mov")
        out_openssl = os.path.join(work, "out-openssl.mov")

        probe_cmd = [probe, "backup-cat", backup, big.domain, big.path, out_probe, "--password", PASSWORD]
        openssl_cmd = ["openssl", "enc", "-d", "-aes-256-cbc", "-K", big.key.hex(), "-iv", "00" * 16,
                       "-in", stored, "-out", out_openssl]
        subprocess.run(probe_cmd, check=True, env=env)  # warm the page cache, and check the result
        with open(out_probe, "rb") as f:
            assert f.read() == big.contents, "backup-cat wrote other bytes than the backup holds"
        os.remove(out_probe)
        t_openssl = best_of(3, openssl_cmd)
        # The program writes every copy through a temporary file that it syncs to disk before
        # renaming it, so a crash never leaves a cut-short file; openssl does not sync. The
        # second reference adds the same sync to openssl's run.
        t_openssl_sync = None
        for _ in range(3):
            start = time.perf_counter()
            subprocess.run(openssl_cmd, check=True)
            fd = os.open(out_openssl, os.O_RDONLY)
            os.fsync(fd)
            os.close(fd)
            elapsed = time.perf_counter() - start
            t_openssl_sync = elapsed if t_openssl_sync is None else min(t_openssl_sync, elapsed)
        t_probe = None
        for _ in range(3):
            if os.path.exists(out_probe):
                os.remove(out_probe)
            start = time.perf_counter()
            subprocess.run(probe_cmd, check=True, env=env)
            elapsed = time.perf_counter() - start
            t_probe = elapsed if t_probe is None else min(t_probe, elapsed)
        mib = size_mb
        print("copy of a %d MiB encrypted file:" % size_mb)
        print("  openssl enc -d           %.3f s  %7.1f MiB/s" % (t_openssl, mib / t_openssl))
        print("  openssl enc -d + fsync   %.3f s  %7.1f MiB/s" % (t_openssl_sync, mib / t_openssl_sync))
        print("  probe backup-cat         %.3f s  %7.1f MiB/s" % (t_probe, mib / t_probe))
        print("  throughput ratio, probe / openssl:         %.2f  (target >= 0.70)" % (t_openssl / t_probe))
        print("  throughput ratio, probe / openssl + fsync: %.2f" % (t_openssl_sync / t_probe))

        # The password check: realistic counts, against openssl kdf for the same two stages.
        slow = os.path.join(work, "slow")
        keybag = make_backup(slow, 16, random.Random(8), iter_sha1=10000, iter_sha256=10000000)[1]
        t_check = best_of(1, [probe, "backup-info", slow, "--password", PASSWORD])
        # Stage one: PBKDF2-SHA256 of the password with DPSL; stage two: PBKDF2-SHA1 of that
        # key with SALT. openssl runs the same two stages with the same counts.
        start = time.perf_counter()
        stage1 = subprocess.run(["openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt",
                                 "pass:" + PASSWORD, "-kdfopt", "hexsalt:" + keybag.dpsl.hex(), "-kdfopt",
                                 "iter:10000000", "PBKDF2"], check=True, capture_output=True, text=True)
        key1 = stage1.stdout.strip().replace(":", "").lower()
        subprocess.run(["openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA1", "-kdfopt", "hexpass:" + key1,
                        "-kdfopt", "hexsalt:" + keybag.salt.hex(), "-kdfopt", "iter:10000", "PBKDF2"],
                       check=True, capture_output=True)
        t_kdf = time.perf_counter() - start
        print("password check, 10,000,000 PBKDF2-SHA256 + 10,000 PBKDF2-SHA1 rounds:")
        print("  openssl kdf        %.3f s" % t_kdf)
        print("  probe backup-info  %.3f s" % t_check)
        print("  time ratio (probe / openssl): %.2f  (one pass per stage: about 1)" % (t_check / t_kdf))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

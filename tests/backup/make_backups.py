#!/usr/bin/env python3
"""Small iTunes/Finder backup folders for the backup tests, written from the public facts of the
formats with Python's standard library and the `openssl` command line (AES key wrap, AES-CBC).

    make_backups.py DIR

writes one folder per backup into DIR and DIR/expected.json, which lists for each backup its
summary, password and records (file id, domain, path, mode, inode, size, class, digest and the
SHA-1 of the plain contents) so the C++ tests can compare what they read with what was written.

Before anything is written the tools are checked against published vectors (RFC 3394 key
wrap, RFC 6070 PBKDF2-HMAC-SHA1, NIST SP 800-38A AES-256-CBC); a mismatch stops the script.

Formats, as used here:
- Manifest.mbdb: "mbdb" 05 00, then records: five strings (16-bit big-endian length, 0xFFFF
  absent), mode (16), inode (two 32-bit halves), uid, gid, mtime, ctime, birth (32 each),
  size (64), protection class (8), property count (8), property name/value strings.
- Manifest.db: table Files(fileID, domain, relativePath, flags, file) where file is a binary
  property list holding an NSKeyedArchiver "MBFile" object; optional Properties(key, value).
- Keybag: items of tag (4 ASCII), big-endian 32-bit length, value. Attributes first; each later
  "UUID" opens a class-key record (CLAS, WRAP, KTYP, WPKY). The password key is PBKDF2-SHA1
  (SALT, ITER) over PBKDF2-SHA256 (DPSL, DPIC) of the password when DPSL/DPIC are present.
- Encrypted contents: AES-256-CBC, zero IV, PKCS#7; keys wrapped with RFC 3394 and stored
  behind 4 bytes naming the class.
- The salt scheme of the "file" column: key = SHA-1(password + salt)[:16], AES-128-CBC with a
  fixed IV, PKCS#7, stored as Base64 text.
"""
import base64
import datetime
import hashlib
import json
import os
import plistlib
import random
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile

FILE_DESC_IV = bytes.fromhex("9e4c7b2af1d86e35a0c9b47d2e8f613b")
UDID = "00008030001A2B3C4D5E602E"
MANIFEST_DATE = datetime.datetime(2021, 3, 4, 5, 6, 7)
STATUS_MTIME = 1600000000
PASSWORD = "correct horse"

# ---------------------------------------------------------------- crypto through `openssl`


def openssl(args, data):
    result = subprocess.run(["openssl"] + args, input=data, capture_output=True)
    if result.returncode != 0:
        raise SystemExit("openssl %s failed: %s" % (" ".join(args), result.stderr.decode()))
    return result.stdout


def aes_wrap(kek, key):
    return openssl(["enc", "-id-aes%d-wrap" % (len(kek) * 8), "-iv", "A6A6A6A6A6A6A6A6", "-K", kek.hex()], key)


def aes_cbc(key, iv, data, encrypt=True, pad=True):
    args = ["enc", "-aes-%d-cbc" % (len(key) * 8), "-K", key.hex(), "-iv", iv.hex()]
    if not encrypt:
        args.append("-d")
    if not pad:
        args.append("-nopad")
    return openssl(args, data)


def check_vectors():
    kek = bytes.fromhex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F")
    data = bytes.fromhex("00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F")
    expect = {
        (16, 16): "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5",
        (32, 32): "28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21",
    }
    for (k, d), wrapped in expect.items():
        assert aes_wrap(kek[:k], data[:d]).hex() == wrapped.lower(), "RFC 3394 vector"
    assert hashlib.pbkdf2_hmac("sha1", b"password", b"salt", 4096, 20).hex() == \
        "4b007901b765489abead49d926f721d065a429c1", "RFC 6070 vector"
    nist_key = bytes.fromhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4")
    nist_iv = bytes.fromhex("000102030405060708090a0b0c0d0e0f")
    plain = bytes.fromhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                          "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710")
    cipher = "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d" \
             "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"
    assert aes_cbc(nist_key, nist_iv, plain, pad=False).hex() == cipher, "NIST SP 800-38A vector"


# ---------------------------------------------------------------- records


class Record:
    def __init__(self, domain, path, mode=0o100644, inode=0, size=None, pclass=0, contents=None,
                 digest=None, digest_mutable=False, target=None, properties=(), mtime=1500000000,
                 inode_high=0):
        self.domain, self.path, self.mode, self.inode = domain, path, mode, inode
        self.contents = contents
        self.size = size if size is not None else (len(contents) if contents is not None else 0)
        self.pclass, self.digest, self.digest_mutable, self.target = pclass, digest, digest_mutable, target
        self.properties = list(properties)
        self.mtime, self.inode_high = mtime, inode_high
        self.key = None          # plain file key (encrypted backups)
        self.wrapped_key = None  # 4 class bytes + wrapped key, as stored

    @property
    def file_id(self):
        return hashlib.sha1(("%s-%s" % (self.domain, self.path)).encode()).hexdigest()

    def is_folder(self):
        return self.mode & 0x4000 != 0


def folder(domain, path, inode):
    return Record(domain, path, mode=0o40755, inode=inode)


def standard_records(rng):
    """The records of a small phone backup: folders, the message database, an attachment with
    extended properties, a link, and contents of awkward sizes for the cipher."""
    records = [
        folder("HomeDomain", "", 1),
        folder("HomeDomain", "Library", 2),
        folder("HomeDomain", "Library/SMS", 3),
        Record("HomeDomain", "Library/SMS/sms.db", inode=4, pclass=4, contents=rng.randbytes(8193),
               digest=None),
        folder("MediaDomain", "Library", 5),
        folder("MediaDomain", "Library/SMS", 6),
        folder("MediaDomain", "Library/SMS/Attachments", 7),
        folder("MediaDomain", "Library/SMS/Attachments/0a", 8),
        Record("MediaDomain", "Library/SMS/Attachments/0a/IMG_0001.JPG", inode=9, pclass=3,
               contents=rng.randbytes(17), properties=[(b"com.apple.assetsd.UUID", b"1234")]),
        Record("HomeDomain", "Library/Preferences/link.plist", mode=0o120755, inode=10,
               target="/private/var/mobile/elsewhere.plist"),
        Record("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", inode=3000000000, pclass=3,
               contents=b""),
        Record("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0002.MOV", inode=11, pclass=3,
               contents=rng.randbytes(16)),
        Record("AppDomain-com.example.app", "", mode=0o40755, inode=12),
        Record("AppDomain-com.example.app", "Documents/notes.txt", inode=13, pclass=3,
               contents=rng.randbytes(15)),
    ]
    for size in (8191, 8192, 100000):
        records.append(Record("HomeDomain", "Library/Blobs/blob-%d" % size, inode=100 + size % 97,
                              pclass=3, contents=rng.randbytes(size)))
    for r in records:
        if r.contents is not None and r.pclass == 4:
            r.digest = hashlib.sha1(r.contents).digest()
    return records


# ---------------------------------------------------------------- Manifest.mbdb


def mbdb_string(value):
    if value is None:
        return b"\xff\xff"
    if isinstance(value, str):
        value = value.encode()
    return struct.pack(">H", len(value)) + value


def mbdb_record(r):
    out = b"".join(mbdb_string(v) for v in (r.domain, r.path, r.target, r.digest, r.wrapped_key))
    out += struct.pack(">HIIIIIIIQBB", r.mode, r.inode_high, r.inode & 0xFFFFFFFF, 501, 501, r.mtime, r.mtime,
                       r.mtime, r.size, r.pclass, len(r.properties))
    for name, value in r.properties:
        out += mbdb_string(name) + mbdb_string(value)
    return out


def write_mbdb(folder_path, records):
    with open(os.path.join(folder_path, "Manifest.mbdb"), "wb") as f:
        f.write(b"mbdb\x05\x00")
        for r in records:
            f.write(mbdb_record(r))


# ---------------------------------------------------------------- Manifest.db


def mbfile(r):
    """The MBFile keyed archive of a record, in the shape phones write."""
    objects = ["$null", None, r.path]
    top = {"Birth": r.mtime, "Flags": 0, "GroupID": 501, "InodeNumber": r.inode, "LastModified": r.mtime,
           "LastStatusChange": r.mtime, "Mode": r.mode, "ProtectionClass": r.pclass,
           "RelativePath": plistlib.UID(2), "Size": r.size, "UserID": 501}
    if r.digest is not None:
        if r.digest_mutable:
            objects.append({"NS.data": r.digest, "$class": plistlib.UID(len(objects) + 1)})
            objects.append({"$classes": ["NSMutableData", "NSData", "NSObject"], "$classname": "NSMutableData"})
            top["Digest"] = plistlib.UID(len(objects) - 2)
        else:
            objects.append(r.digest)
            top["Digest"] = plistlib.UID(len(objects) - 1)
    if r.wrapped_key is not None:
        objects.append({"NS.data": r.wrapped_key, "$class": plistlib.UID(len(objects) + 1)})
        objects.append({"$classes": ["NSMutableData", "NSData", "NSObject"], "$classname": "NSMutableData"})
        top["EncryptionKey"] = plistlib.UID(len(objects) - 2)
    if r.target is not None:
        objects.append(r.target)
        top["Target"] = plistlib.UID(len(objects) - 1)
    objects.append({"$classes": ["MBFile", "NSObject"], "$classname": "MBFile"})
    top["$class"] = plistlib.UID(len(objects) - 1)
    objects[1] = top
    archive = {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": plistlib.UID(1)},
               "$objects": objects}
    return plistlib.dumps(archive, fmt=plistlib.FMT_BINARY)


def flags_of(r):
    return 2 if r.is_folder() else (4 if r.target else 1)


def fill_manifest_db(conn, records, column_key=None, salt=None, extra_rows=()):
    conn.execute("CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, "
                 "file BLOB)")
    conn.execute("CREATE INDEX FilesDomainIdx ON Files(domain)")
    conn.execute("CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB)")
    if salt is not None:
        conn.execute("INSERT INTO Properties VALUES ('salt', ?)", (salt,))
    for r in records:
        description = mbfile(r)
        if column_key is not None:
            description = base64.b64encode(aes_cbc(column_key, FILE_DESC_IV, description)).decode()
        conn.execute("INSERT INTO Files VALUES (?, ?, ?, ?, ?)", (r.file_id, r.domain, r.path, flags_of(r), description))
    for row in extra_rows:
        conn.execute("INSERT INTO Files VALUES (?, ?, ?, ?, ?)", row)
    conn.commit()


def write_manifest_db(path, records, **kwargs):
    conn = sqlite3.connect(path)
    fill_manifest_db(conn, records, **kwargs)
    conn.close()


def write_wal_manifest_db(folder_path, records):
    """A WAL-mode Manifest.db whose rows are still only in its "-wal" file, as a backup copied
    while its writer was open leaves it."""
    work = tempfile.mkdtemp()
    path = os.path.join(work, "Manifest.db")
    conn = sqlite3.connect(path)
    conn.execute("PRAGMA journal_mode=WAL")
    conn.execute("PRAGMA wal_autocheckpoint=0")
    fill_manifest_db(conn, records)
    shutil.copyfile(path, os.path.join(folder_path, "Manifest.db"))
    shutil.copyfile(path + "-wal", os.path.join(folder_path, "Manifest.db-wal"))
    conn.close()
    shutil.rmtree(work)


# ---------------------------------------------------------------- keybag


def tlv(tag, value):
    assert len(tag) == 4
    return tag.encode() + struct.pack(">I", len(value)) + value


def u32(n):
    return struct.pack(">I", n)


class Keybag:
    """A backup keybag with password-wrapped keys for classes 1 to 4 and a class 5 record that is
    not wrapped with the password (WRAP 1), which an unlock must leave alone."""

    def __init__(self, rng, password, two_stage=True, iter_sha1=10, iter_sha256=50, claimed_sha256=None):
        self.salt, self.dpsl = rng.randbytes(20), rng.randbytes(20)
        self.iter_sha1, self.iter_sha256 = iter_sha1, iter_sha256
        self.two_stage = two_stage
        secret = password.encode()
        if two_stage:
            secret = hashlib.pbkdf2_hmac("sha256", secret, self.dpsl, iter_sha256, 32)
        self.password_key = hashlib.pbkdf2_hmac("sha1", secret, self.salt, iter_sha1, 32)
        self.class_keys = {c: rng.randbytes(32) for c in (1, 2, 3, 4, 5)}
        items = [tlv("VERS", u32(4)), tlv("TYPE", u32(1)), tlv("UUID", rng.randbytes(16)),
                 tlv("HMCK", rng.randbytes(40)), tlv("WRAP", u32(0)), tlv("SALT", self.salt),
                 tlv("ITER", u32(iter_sha1))]
        if two_stage:
            # claimed_sha256 states another count than the one used, as a damaged keybag would.
            dpic = claimed_sha256 if claimed_sha256 is not None else iter_sha256
            items += [tlv("DPWT", u32(1)), tlv("DPIC", u32(dpic)), tlv("DPSL", self.dpsl)]
        for c, key in self.class_keys.items():
            wrap = 2 if c != 5 else 1
            wrapped = aes_wrap(self.password_key, key) if wrap & 2 else rng.randbytes(40)
            items += [tlv("UUID", rng.randbytes(16)), tlv("CLAS", u32(c)), tlv("WRAP", u32(wrap)),
                      tlv("KTYP", u32(0)), tlv("WPKY", wrapped)]
        self.data = b"".join(items)

    def wrap_for_class(self, pclass, key):
        # The 4 leading class bytes are little-endian on phones; readers never decode them.
        return struct.pack("<I", pclass) + aes_wrap(self.class_keys[pclass], key)


# ---------------------------------------------------------------- folders


def write_plists(folder_path, encrypted, keybag=None, manifest_key=None, status=True, name="Test iPhone"):
    manifest = {
        "Lockdown": {"UniqueDeviceID": UDID, "DeviceName": name, "ProductType": "iPhone12,1",
                     "ProductVersion": "14.4", "SerialNumber": "F2LXXXXXXXXX"},
        "Date": MANIFEST_DATE,
        "IsEncrypted": encrypted,
        "Version": "10.0",
    }
    if keybag is not None:
        manifest["BackupKeyBag"] = keybag.data
    if manifest_key is not None:
        manifest["ManifestKey"] = manifest_key
    with open(os.path.join(folder_path, "Manifest.plist"), "wb") as f:
        plistlib.dump(manifest, f, fmt=plistlib.FMT_BINARY)
    if status:
        status_path = os.path.join(folder_path, "Status.plist")
        with open(status_path, "wb") as f:
            plistlib.dump({"SnapshotState": "finished", "IsFullBackup": False}, f)
        os.utime(status_path, (STATUS_MTIME, STATUS_MTIME))


def store_files(folder_path, records, db_layout, keybag=None, rng=None):
    for r in records:
        if r.contents is None or r.is_folder():
            continue
        data = r.contents
        if keybag is not None:
            r.key = rng.randbytes(32)
            r.wrapped_key = keybag.wrap_for_class(r.pclass, r.key)
            data = aes_cbc(r.key, bytes(16), data)
        place = os.path.join(folder_path, r.file_id[:2], r.file_id) if db_layout else os.path.join(folder_path, r.file_id)
        os.makedirs(os.path.dirname(place), exist_ok=True)
        with open(place, "wb") as f:
            f.write(data)


def describe(records, folder_name, password=None, db_layout=True):
    return {
        "folder": folder_name,
        "password": password,
        "db_layout": db_layout,
        "records": [{
            "file_id": r.file_id, "domain": r.domain, "path": r.path, "mode": r.mode, "inode": r.inode,
            "inode_high": r.inode_high, "size": r.size, "class": r.pclass, "mtime": r.mtime,
            "digest": r.digest.hex() if r.digest is not None else None,
            "target": r.target, "properties": len(r.properties),
            "contents_sha1": hashlib.sha1(r.contents).hexdigest() if r.contents is not None else None,
            "has_key": r.wrapped_key is not None,
        } for r in records],
    }


def make_plain_mbdb(out, rng):
    name = UDID + "-20210304-050607"
    path = os.path.join(out, name)
    os.makedirs(path)
    records = standard_records(rng)
    records[10].inode_high = 1  # the inode field's first half is kept apart
    write_plists(path, encrypted=False)
    store_files(path, records, db_layout=False)
    write_mbdb(path, records)
    return describe(records, name, db_layout=False)


def make_plain_db(out, rng):
    name = UDID
    path = os.path.join(out, name)
    os.makedirs(path)
    records = standard_records(rng)
    for r in records:
        if r.pclass == 3 and r.contents is not None:
            r.digest, r.digest_mutable = hashlib.sha1(r.contents).digest(), True
    write_plists(path, encrypted=False, status=False)
    store_files(path, records, db_layout=True)
    # A row without a domain is no record; a domain's root row is.
    write_manifest_db(os.path.join(path, "Manifest.db"), records,
                      extra_rows=[("ffff", "", "Library/ghost", 1, mbfile(Record("", "Library/ghost")))])
    return describe(records, name)


def make_plain_db_wal(out, rng):
    name = "MyBackup"
    path = os.path.join(out, name)
    os.makedirs(path)
    records = standard_records(rng)
    write_plists(path, encrypted=False)
    store_files(path, records, db_layout=True)
    write_wal_manifest_db(path, records)
    return describe(records, name)


def make_encrypted_db(out, rng, name, salt=None, manifest_key_ok=True, claimed_sha256=None, damage_db=False):
    path = os.path.join(out, name)
    os.makedirs(path)
    keybag = Keybag(rng, PASSWORD, two_stage=True, claimed_sha256=claimed_sha256)
    records = standard_records(rng)
    store_files(path, records, db_layout=True, keybag=keybag, rng=rng)
    # A file whose key is wrapped with a key the keybag does not hold: its key never unwraps.
    stray = Record("HomeDomain", "Library/stray.bin", inode=20, pclass=3, contents=rng.randbytes(40))
    store_files(path, [stray], db_layout=True, keybag=keybag, rng=rng)
    stray.wrapped_key = struct.pack("<I", 3) + aes_wrap(rng.randbytes(32), stray.key)
    records.append(stray)

    plain_db = os.path.join(tempfile.mkdtemp(), "Manifest.db")
    column_key = hashlib.sha1(PASSWORD.encode() + salt).digest()[:16] if salt is not None else None
    write_manifest_db(plain_db, records, column_key=column_key, salt=salt)
    with open(plain_db, "rb") as f:
        plain = f.read()
    shutil.rmtree(os.path.dirname(plain_db))

    manifest_db_key = rng.randbytes(32)
    encrypted = aes_cbc(manifest_db_key, bytes(16), plain)
    if damage_db:
        encrypted = encrypted[:-5]
    with open(os.path.join(path, "Manifest.db"), "wb") as f:
        f.write(encrypted)
    wrapped_manifest_key = keybag.wrap_for_class(3, manifest_db_key) if manifest_key_ok else \
        struct.pack("<I", 3) + aes_wrap(rng.randbytes(32), manifest_db_key)
    write_plists(path, encrypted=True, keybag=keybag, manifest_key=wrapped_manifest_key)
    result = describe(records, name, password=PASSWORD)
    result["manifest_plain_sha1"] = hashlib.sha1(plain).hexdigest()
    result["class_keys"] = {str(c): k.hex() for c, k in keybag.class_keys.items()}
    return result


def make_encrypted_mbdb(out, rng):
    """An older encrypted backup: one PBKDF2-SHA1 stage, a plain Manifest.mbdb."""
    name = "old-encrypted"
    path = os.path.join(out, name)
    os.makedirs(path)
    keybag = Keybag(rng, PASSWORD, two_stage=False)
    records = standard_records(rng)
    store_files(path, records, db_layout=False, keybag=keybag, rng=rng)
    write_mbdb(path, records)
    write_plists(path, encrypted=True, keybag=keybag)
    result = describe(records, name, password=PASSWORD, db_layout=False)
    result["class_keys"] = {str(c): k.hex() for c, k in keybag.class_keys.items()}
    return result


def main():
    out = sys.argv[1]
    check_vectors()
    os.makedirs(out, exist_ok=True)
    rng = random.Random(20240601)
    backups = {
        "plain_mbdb": make_plain_mbdb(out, rng),
        "plain_db": make_plain_db(out, rng),
        "plain_db_wal": make_plain_db_wal(out, rng),
        "encrypted_db": make_encrypted_db(out, rng, "encrypted"),
        "encrypted_db_salt": make_encrypted_db(out, rng, "encrypted-salt", salt=rng.randbytes(16)),
        "encrypted_bad_manifest_key": make_encrypted_db(out, rng, "encrypted-bad-manifest-key",
                                                        manifest_key_ok=False),
        "encrypted_huge_iterations": make_encrypted_db(out, rng, "encrypted-huge-iterations",
                                                       claimed_sha256=100000000),
        "encrypted_damaged_db": make_encrypted_db(out, rng, "encrypted-damaged-db", damage_db=True),
        "encrypted_mbdb": make_encrypted_mbdb(out, rng),
    }
    with open(os.path.join(out, "expected.json"), "w") as f:
        json.dump({"udid": UDID, "password": PASSWORD, "status_mtime": STATUS_MTIME,
                   "manifest_date": MANIFEST_DATE.isoformat() + "Z", "backups": backups}, f, indent=1)


if __name__ == "__main__":
    main()

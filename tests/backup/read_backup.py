#!/usr/bin/env python3
"""An independent reader of iTunes/Finder backup folders for the tests of writing into a backup,
written from the public facts of the formats with Python's standard library and the `openssl`
command line (see make_backups.py for the formats).

    read_backup.py manifest FOLDER [PASSWORD]   the manifest's records as JSON
    read_backup.py tree FOLDER                  every entry below FOLDER with its size,
                                                modification time (ns) and SHA-1, as JSON

"manifest" reads Manifest.mbdb or Manifest.db (decrypting an encrypted one through the keybag),
and for every file record present in the folder unwraps its key by the record's own class,
decrypts the contents and reports their SHA-1 and size. Whatever does not fit (a key prefix that
names another class, a key that does not unwrap, contents that do not decrypt) is listed in the
record's "problems".
"""
import base64
import hashlib
import json
import os
import plistlib
import sqlite3
import struct
import subprocess
import sys
import tempfile

FILE_DESC_IV = bytes.fromhex("9e4c7b2af1d86e35a0c9b47d2e8f613b")


def openssl(args, data):
    result = subprocess.run(["openssl"] + args, input=data, capture_output=True)
    return result.stdout if result.returncode == 0 else None


def aes_unwrap(kek, wrapped):
    return openssl(["enc", "-d", "-id-aes%d-wrap" % (len(kek) * 8), "-iv", "A6A6A6A6A6A6A6A6", "-K", kek.hex()],
                   wrapped)


def aes_cbc_decrypt(key, iv, data):
    return openssl(["enc", "-d", "-aes-%d-cbc" % (len(key) * 8), "-K", key.hex(), "-iv", iv.hex()], data)


def tlv_items(data):
    pos = 0
    while pos + 8 <= len(data):
        tag = data[pos:pos + 4].decode("latin-1")
        length = struct.unpack(">I", data[pos + 4:pos + 8])[0]
        yield tag, data[pos + 8:pos + 8 + length]
        pos += 8 + length


def class_keys(keybag, password):
    attributes, records, current = {}, [], None
    for tag, value in tlv_items(keybag):
        if tag == "UUID" and "UUID" in attributes:
            current = {}
            records.append(current)
        if current is None:
            attributes[tag] = value
        else:
            current[tag] = value
    secret = password.encode()
    if "DPSL" in attributes and "DPIC" in attributes:
        secret = hashlib.pbkdf2_hmac("sha256", secret, attributes["DPSL"], struct.unpack(">I", attributes["DPIC"])[0],
                                     32)
    password_key = hashlib.pbkdf2_hmac("sha1", secret, attributes["SALT"], struct.unpack(">I", attributes["ITER"])[0],
                                       32)
    keys = {}
    for r in records:
        if struct.unpack(">I", r["WRAP"])[0] & 2:
            key = aes_unwrap(password_key, r["WPKY"])
            if key is not None:
                keys[struct.unpack(">I", r["CLAS"])[0]] = key
    return keys


def read_string(data, pos):
    length = struct.unpack(">H", data[pos:pos + 2])[0]
    pos += 2
    if length in (0xFFFF, 0):
        return (None if length == 0xFFFF else b""), pos
    return data[pos:pos + length], pos + length


def read_mbdb(path):
    data = open(path, "rb").read()
    assert data[:6] == b"mbdb\x05\x00", "Manifest.mbdb header"
    pos, records = 6, []
    while pos < len(data):
        fields = []
        for _ in range(5):
            value, pos = read_string(data, pos)
            fields.append(value)
        mode, inode_high, inode, uid, gid, mtime, ctime, birth, size, pclass, nprops = \
            struct.unpack(">HIIIIIIIQBB", data[pos:pos + 40])
        pos += 40
        props = []
        for _ in range(nprops):
            name, pos = read_string(data, pos)
            value, pos = read_string(data, pos)
            props.append([name.hex() if name else name, value.hex() if value else value])
        domain, rel, target, digest, key = fields
        records.append({"domain": (domain or b"").decode(), "path": (rel or b"").decode(),
                        "target": target.decode() if target else None, "digest": digest, "key": key,
                        "mode": mode, "inode_high": inode_high, "inode": inode, "uid": uid, "gid": gid,
                        "mtime": mtime, "ctime": ctime, "birth": birth, "size": size, "class": pclass,
                        "properties": props})
    return records


def unarchive(blob):
    archive = plistlib.loads(blob)
    objects = archive["$objects"]
    top = objects[archive["$top"]["root"].data]

    def resolve(value):
        if isinstance(value, plistlib.UID):
            value = objects[value.data]
        if isinstance(value, dict) and "NS.data" in value:
            return value["NS.data"]
        return value

    return {k: resolve(v) for k, v in top.items()}, archive


def read_manifest_db(path, password):
    conn = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    column_key = None
    if password and conn.execute("select 1 from sqlite_master where type='table' and name='Properties'").fetchone():
        salt = conn.execute("select value from Properties where key='salt'").fetchone()
        if salt:
            column_key = hashlib.sha1(password.encode() + salt[0]).digest()[:16]
    records = []
    for file_id, domain, rel, flags, blob in conn.execute("select fileID, domain, relativePath, flags, file from Files"):
        if column_key is not None:
            blob = aes_cbc_decrypt(column_key, FILE_DESC_IV, base64.b64decode(blob))
        fields, archive = unarchive(blob)
        records.append({"row_id": file_id, "domain": domain, "path": rel, "flags": flags,
                        "target": fields.get("Target"), "digest": fields.get("Digest"),
                        "key": fields.get("EncryptionKey"), "mode": fields["Mode"], "inode_high": 0,
                        "inode": fields["InodeNumber"], "uid": fields["UserID"], "gid": fields["GroupID"],
                        "mtime": fields["LastModified"], "ctime": fields["LastStatusChange"],
                        "birth": fields["Birth"], "size": fields["Size"], "class": fields["ProtectionClass"],
                        "objects": len(archive["$objects"])})
    conn.close()
    return records


def manifest(folder, password=None):
    info = plistlib.load(open(os.path.join(folder, "Manifest.plist"), "rb"))
    encrypted = bool(info.get("IsEncrypted"))
    keys = class_keys(info["BackupKeyBag"], password) if encrypted else {}
    db_layout = not os.path.exists(os.path.join(folder, "Manifest.mbdb"))
    work = tempfile.mkdtemp()
    try:
        if db_layout:
            path = os.path.join(folder, "Manifest.db")
            if encrypted and "ManifestKey" in info:
                wrapped = info["ManifestKey"]
                db_key = aes_unwrap(keys[struct.unpack("<I", wrapped[:4])[0]], wrapped[4:])
                plain = aes_cbc_decrypt(db_key, bytes(16), open(path, "rb").read())
                path = os.path.join(work, "Manifest.db")
                open(path, "wb").write(plain)
            records = read_manifest_db(path, password)
        else:
            records = read_mbdb(os.path.join(folder, "Manifest.mbdb"))
    finally:
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        os.rmdir(work)

    for r in records:
        r["file_id"] = hashlib.sha1(("%s-%s" % (r["domain"], r["path"])).encode()).hexdigest()
        problems = []
        place = os.path.join(folder, r["file_id"][:2], r["file_id"]) if db_layout else os.path.join(folder, r["file_id"])
        data = open(place, "rb").read() if os.path.isfile(place) else None
        if data is not None and encrypted and r["mode"] & 0xF000 == 0x8000:
            key = r["key"]
            if key is None or len(key) != 44:
                problems.append("no key")
                data = None
            else:
                if struct.unpack("<I", key[:4])[0] != r["class"]:
                    problems.append("key prefix names class %d" % struct.unpack("<I", key[:4])[0])
                file_key = aes_unwrap(keys[r["class"]], key[4:]) if r["class"] in keys else None
                data = aes_cbc_decrypt(file_key, bytes(16), data) if file_key is not None else None
                if data is None:
                    problems.append("does not decrypt with its class key")
        r["contents_sha1"] = hashlib.sha1(data).hexdigest() if data is not None else None
        r["contents_size"] = len(data) if data is not None else None
        r["key_class"] = struct.unpack("<I", r["key"][:4])[0] if r["key"] else None
        r["digest"] = r["digest"].hex() if r["digest"] is not None else None
        r["key"] = r["key"].hex() if r["key"] is not None else None
        r["problems"] = problems
    return {"db_layout": db_layout, "encrypted": encrypted, "records": records}


def tree(folder):
    result = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            digest = ""
            if os.path.isfile(path) and not os.path.islink(path):
                digest = hashlib.sha1(open(path, "rb").read()).hexdigest()
            result[os.path.relpath(path, folder)] = "%d %d %s" % (st.st_size if digest else 0, st.st_mtime_ns, digest)
    return result


def main():
    if sys.argv[1] == "manifest":
        out = manifest(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
    else:
        out = tree(sys.argv[2])
    json.dump(out, sys.stdout, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()

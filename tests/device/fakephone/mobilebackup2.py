"""The phone's backup service "com.apple.mobilebackup2": DeviceLink messages (property lists behind
a 4-byte big-endian length) and, between them, the raw file stream of uploads and downloads.

On connect: ["DLMessageVersionExchange", 300, 0], the client's "DLVersionsOk", then
["DLMessageDeviceReady"]; the Hello process message is answered with protocol 2.1 (or ErrorCode 1
with "hello_error"), then the client's request (Backup or Restore) is recorded. What follows is
the configuration's "mb2" entry of the phone:

    {"scenario": "backup" | "restore" | "backup_restore" | "steps",
                            # backup_restore: the request's name picks the backup or the restore,
                            # so that one phone serves the window's arrival and then a transfer
     "tree": DIR,           # backup: the phone's files, DIR/<Domain>/<relative path>
     "folder": DIR,         # backup, in place of "tree": a computer backup's folder, sent as it is
                            # (its hashed files, Manifest.db, Manifest.plist and, when it has one,
                            # Status.plist), plain or encrypted
     "hold": true,          # backup: after the first upload message, wait for the control
                            # command {"cmd": "release", "udid": U} (recorded as mark "holding")
     "batch": 50,           # backup: files per upload message
     "pace": S,             # backup: seconds between the data blocks of an uploaded file
     "vanish_after": N,     # backup: after N uploaded files, one block of the next, then gone
     "process_error": {"ErrorCode": C, "ErrorDescription": T},  # backup: after the first upload
                            # message; restore: after the manifest's download; the run ends there
     "hello_error": 1,      # Hello answered with this ErrorCode
     "steps": [...]}        # what the phone does, in order (below)

Steps: {"send": MESSAGE} a DeviceLink message as given; {"status": true} reads a status response;
{"raw": HEX} raw bytes; {"upload": [FILE...], "progress": P, "total": T, "end": true,
"status": true} an upload (FILE: {"device", "local", "data" | "size" | "path"}, sent in 32 KiB
blocks, or "blocks": [[code, HEX]...] as given, or "success": false to leave the file open);
{"download": [NAMES], "progress": P} a download read to its end; {"sleep": S}; {"mark": NAME}
recorded (a test waits for it); {"close": true}
the phone goes away. When the steps are done the phone reads until the client disconnects.

Record (layer "mobilebackup2"): {"kind": "version"|"hello"|"request"|"status"|"download"|
"message"|"closed"|"error", ...}: every message, each downloaded file (name, size, sha256, the
length and code of every block header, not per block), the status responses with their values.
"""

import hashlib
import os
import plistlib
import shutil
import socket
import sqlite3
import struct
import tempfile
import sys
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "backup"))
import make_backups  # noqa: E402

SERVICE_NAME = "com.apple.mobilebackup2"
EMPTY = "___EmptyParameterString___"
LENGTH = struct.Struct(">I")
BLOCK = 32768
MAX_MESSAGE = 64 * 1024 * 1024
CODE_DATA, CODE_SUCCESS, CODE_LOCAL_ERROR, CODE_REMOTE_ERROR = 0x0C, 0x00, 0x06, 0x0B
FREE_SPACE_WANTED = 1 << 30


class Closed(Exception):
    pass


def signed(value):
    """libplist sends negative status codes as unsigned 64-bit numbers."""
    if isinstance(value, int) and not isinstance(value, bool):
        value &= (1 << 64) - 1
        return value - (1 << 64) if value >= 1 << 63 else value
    if isinstance(value, dict):
        return {k: signed(v) for k, v in value.items()}
    if isinstance(value, list):
        return [signed(v) for v in value]
    return value


def plain(value):
    """A received value as the record keeps it: bytes stay bytes (phone.to_json encodes them)."""
    if isinstance(value, plistlib.UID):
        return value.data
    return signed(value)


class Link:
    def __init__(self, hub, device, sock):
        self.hub, self.device, self.sock = hub, device, sock
        self.udid = device.udid
        self.pace = float((device.mb2 or {}).get("pace", 0))

    def record(self, kind, **fields):
        fields["kind"] = kind
        self.hub.record("mobilebackup2", self.udid, fields)

    def recv_exact(self, count):
        data = bytearray()
        while len(data) < count:
            chunk = self.sock.recv(min(count - len(data), 1 << 20))
            if not chunk:
                raise Closed()
            data += chunk
        return bytes(data)

    def receive(self):
        (length,) = LENGTH.unpack(self.recv_exact(LENGTH.size))
        if length > MAX_MESSAGE:
            raise Closed()
        return plain(plistlib.loads(self.recv_exact(length)))

    def send(self, message):
        body = plistlib.dumps(message, fmt=plistlib.FMT_BINARY)
        self.sock.sendall(LENGTH.pack(len(body)) + body)

    def send_raw(self, data):
        self.sock.sendall(data)

    def send_element(self, payload):
        self.sock.sendall(LENGTH.pack(len(payload)) + payload)

    def status(self):
        """The client's status response, recorded, as (code, text, value)."""
        message = self.receive()
        if not (isinstance(message, list) and message and message[0] == "DLMessageStatusResponse"):
            self.record("message", msg=message)
            raise Closed()
        code, text, value = (list(message[1:4]) + [None, None, None])[:3]
        text = None if text == EMPTY else text
        value = None if value == EMPTY else value
        self.record("status", code=code, text=text, value=value)
        return code, text, value

    # Uploads: what the phone sends into the computer's backup folder.
    def upload_file(self, entry):
        self.send_element(entry["device"].encode("utf-8", "surrogateescape"))
        self.send_element(entry["local"].encode("utf-8", "surrogateescape"))
        if "blocks" in entry:
            for code, hex_data in entry["blocks"]:
                self.send_element(bytes([code]) + bytes.fromhex(hex_data))
            return
        if "path" in entry:
            with open(entry["path"], "rb") as f:
                while True:
                    chunk = f.read(BLOCK)
                    if not chunk:
                        break
                    self.send_element(bytes([CODE_DATA]) + chunk)
                    if self.pace:
                        time.sleep(self.pace)
                    if entry.get("vanish"):
                        raise Closed()
        else:
            data = entry["data"] if "data" in entry else bytes(entry.get("size", 0))
            if isinstance(data, str):
                data = data.encode()
            for start in range(0, len(data), BLOCK):
                self.send_element(bytes([CODE_DATA]) + data[start:start + BLOCK])
        if entry.get("success", True):
            self.send_element(bytes([CODE_SUCCESS]))

    def upload(self, files, progress=0.0, total=None, end=True, status=True):
        if total is None:
            total = sum(os.path.getsize(f["path"]) if "path" in f else len(f.get("data", b"")) or f.get("size", 0)
                        for f in files)
        self.send(["DLMessageUploadFiles", {}, float(progress), total])
        for entry in files:
            self.upload_file(entry)
        if end:
            self.send_raw(bytes(4))
        return self.status() if status else None

    # Downloads: what the phone reads from the computer's backup folder.
    def read_download(self, keep=None):
        """Reads names and files up to the four zero bytes; records each file. With keep, the
        contents of the names in it are kept there."""
        files = []
        while True:
            (length,) = LENGTH.unpack(self.recv_exact(4))
            if length == 0:
                return files
            name = self.recv_exact(length).decode("utf-8", "surrogateescape")
            digest, size, headers, error = hashlib.sha256(), 0, [], None
            sink = open(keep[name], "wb") if keep and name in keep else None
            try:
                while True:
                    (block,) = LENGTH.unpack(self.recv_exact(4))
                    if block == 0:
                        raise Closed()
                    code = self.recv_exact(1)[0]
                    remaining = block - 1
                    if not headers or headers[-1][0] != block or headers[-1][1] != code:
                        headers.append([block, code, 1])
                    else:
                        headers[-1][2] += 1
                    payload_digest = code == CODE_DATA
                    error_text = bytearray()
                    while remaining:
                        chunk = self.recv_exact(min(remaining, 1 << 20))
                        remaining -= len(chunk)
                        if payload_digest:
                            digest.update(chunk)
                            size += len(chunk)
                            if sink:
                                sink.write(chunk)
                        else:
                            error_text += chunk
                    if code != CODE_DATA:
                        if code != CODE_SUCCESS:
                            error = {"code": code, "text": error_text.decode("utf-8", "replace")}
                        break
            finally:
                if sink:
                    sink.close()
            entry = {"name": name, "size": size, "sha256": digest.hexdigest(), "blocks": headers}
            if error:
                entry["error"] = error
            self.record("download", **entry)
            files.append(entry)

    def download(self, names, progress=0.0, keep=None):
        self.send(["DLMessageDownloadFiles", names, {}, float(progress)])
        files = self.read_download(keep)
        self.record("download_end", count=len(files))
        return files, self.status()


def run_steps(link, steps):
    for step in steps:
        if "send" in step:
            link.send(step["send"])
        elif "status" in step and len(step) == 1:
            link.status()
        elif "raw" in step:
            link.send_raw(bytes.fromhex(step["raw"]))
        elif "upload" in step:
            link.upload(step["upload"], step.get("progress", 0.0), step.get("total"), step.get("end", True),
                        step.get("status", True))
        elif "download" in step:
            link.download(step["download"], step.get("progress", 0.0))
        elif "sleep" in step:
            time.sleep(step["sleep"])
        elif "mark" in step:
            link.record("mark", name=step["mark"])
        elif step.get("close"):
            raise Closed()


# The backup scenario: a phone with its files in a folder tree, backing up into the client's folder.
def container_paths(device):
    paths = {}
    for app in device.apps:
        paths["AppDomain-" + app["id"]] = "/private/var/mobile/Containers/Data/Application/" + app["container"]
        for group, uuid in app.get("group_containers", {}).items():
            paths["AppDomainGroup-" + group] = "/private/var/mobile/Containers/Shared/AppGroup/" + uuid
    return paths


def tree_records(device, tree):
    """(domain, relative path, local file, device-side name) of every file of the tree, sorted."""
    containers = container_paths(device)
    found = []
    for domain in sorted(os.listdir(tree)):
        top = os.path.join(tree, domain)
        for folder, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                local = os.path.join(folder, name)
                relative = os.path.relpath(local, top).replace(os.sep, "/")
                base = containers.get(domain, "/private/var/mobile")
                found.append((domain, relative, local, base + "/" + relative))
    return found


def file_id(domain, relative):
    return hashlib.sha1(("%s-%s" % (domain, relative)).encode()).hexdigest()


def listing(link, name):
    link.send(["DLContentsOfDirectory", name, {}])
    return link.status()[2] or {}


def manifest_plist(link):
    device = link.device
    with link.hub.lock:
        values = dict(device.values.get("", {}))
    lockdown_values = {k: values[k] for k in ("BuildVersion", "DeviceName", "ProductType", "ProductVersion",
                                              "SerialNumber", "UniqueDeviceID") if k in values}
    return plistlib.dumps({"Lockdown": lockdown_values, "IsEncrypted": False, "Version": "10.0",
                           "Applications": {a["id"]: {"CFBundleIdentifier": a["id"]} for a in device.apps}},
                          fmt=plistlib.FMT_BINARY)


def folder_records(folder):
    """(file id, None, stored file, device-side name) of every hashed file of a backup folder. The
    device-side name is made up (an encrypted backup's Manifest.db cannot be read here); it lies
    below no app container, so a hook that keeps the files outside apps keeps them all."""
    found = []
    for prefix in sorted(os.listdir(folder)):
        top = os.path.join(folder, prefix)
        if len(prefix) != 2 or not os.path.isdir(top):
            continue
        for name in sorted(os.listdir(top)):
            found.append((name, None, os.path.join(top, name), "/private/var/mobile/Backup/" + name))
    return found


# The phone keeps its manifest between backups: one built for the same files (names, sizes and
# times) is used again, so that a backup with nothing changed does not pay for a new one.
_manifest_cache = {}


def write_manifest_db(path, records):
    """Manifest.db through the backup tests' own writer, so both describe files alike."""
    rows = []
    for domain, relative, local, _ in records:
        rows.append(make_backups.Record(domain, relative, size=os.path.getsize(local),
                                        mtime=int(os.path.getmtime(local))))
    key = tuple((r.domain, r.path, r.size, r.mtime) for r in rows)
    if key not in _manifest_cache:
        make_backups.write_manifest_db(path, rows)
        with open(path, "rb") as f:
            _manifest_cache.clear()
            _manifest_cache[key] = f.read()
        return
    with open(path, "wb") as f:
        f.write(_manifest_cache[key])


def run_backup(link, config):
    device, udid = link.device, link.udid
    source = config.get("folder")
    records = folder_records(source) if source else tree_records(device, config["tree"])
    link.send(["DLMessageGetFreeDiskSpace", {}])
    free = link.status()[2]
    link.record("free_space", value=free)
    if not isinstance(free, int) or free < FREE_SPACE_WANTED:
        link.send(["DLMessageProcessMessage", {"ErrorCode": 105, "ErrorDescription": "Insufficient free disk space"}])
        return
    top = listing(link, udid)
    have = {}
    for prefix, entry in top.items():
        if entry.get("DLFileType") == "DLFileTypeDirectory" and len(prefix) == 2:
            for name, info in listing(link, udid + "/" + prefix).items():
                have[udid + "/" + prefix + "/" + name] = info.get("DLFileSize")
    wanted, keep = [], set()
    for domain, relative, local, device_name in records:
        ident = domain if source else file_id(domain, relative)
        name = "%s/%s/%s" % (udid, ident[:2], ident)
        keep.add(name)
        if have.get(name) != os.path.getsize(local):
            wanted.append({"device": device_name, "local": name, "path": local})
    # The phone makes each folder before it sends files into it, as real ones do.
    for folder in sorted({f["local"].rsplit("/", 1)[0] for f in wanted}):
        if folder.rsplit("/", 1)[1] not in top:
            link.send(["DLMessageCreateDirectory", folder, {}, 1.0])
            link.status()
    batch = int(config.get("batch", 50))
    total = sum(os.path.getsize(f["path"]) for f in wanted)
    if "vanish_after" in config:
        count = int(config["vanish_after"])
        wanted = wanted[:count + 1]
        wanted[count] = dict(wanted[count], vanish=True)
        link.record("mark", name="vanishing")
        link.upload(wanted, total=total)
    for start in range(0, len(wanted), batch):
        part = wanted[start:start + batch]
        link.upload(part, progress=100.0 * (start + len(part)) / max(len(wanted), 1) * 0.9, total=total)
        if "process_error" in config:
            link.send(["DLMessageProcessMessage", config["process_error"]])
            return
        if config.get("hold") and start == 0:
            link.record("mark", name="holding")
            link.device.released.wait()
    link.send(["DLMessageCreateDirectory", udid + "/Snapshot", {}, 90.0])
    link.status()
    with tempfile.TemporaryDirectory() as scratch:
        db = os.path.join(scratch, "Manifest.db")
        plists = os.path.join(scratch, "Manifest.plist")
        status_path = os.path.join(scratch, "Status.plist")
        if source:
            shutil.copyfile(os.path.join(source, "Manifest.db"), db)
            shutil.copyfile(os.path.join(source, "Manifest.plist"), plists)
        else:
            write_manifest_db(db, records)
            with open(plists, "wb") as f:
                f.write(manifest_plist(link))
        if source and os.path.exists(os.path.join(source, "Status.plist")):
            shutil.copyfile(os.path.join(source, "Status.plist"), status_path)
        else:
            status = plistlib.dumps({"SnapshotState": "finished", "IsFullBackup": not have, "Version": "3.3",
                                     "UUID": "FAKE-SNAPSHOT", "BackupState": "new"}, fmt=plistlib.FMT_BINARY)
            with open(status_path, "wb") as f:
                f.write(status)
        snapshot = udid + "/Snapshot/"
        link.upload([{"device": "/private/var/mobile/Library/Backup/" + os.path.basename(p),
                      "local": snapshot + os.path.basename(p), "path": p} for p in (db, plists, status_path)],
                    progress=95.0)
    link.send(["DLMessageMoveItems", {snapshot + n: udid + "/" + n for n in ("Manifest.db", "Manifest.plist",
                                                                               "Status.plist")}, {}, 97.0])
    link.status()
    listing(link, udid + "/Snapshot")
    link.send(["DLMessageRemoveItems", [udid + "/Snapshot"], {}, 98.0])
    link.status()
    gone = sorted(name for name in have if name not in keep)
    if gone:
        link.send(["DLMessageRemoveItems", gone, {}, 99.0])
        link.status()
    link.send(["DLMessageProcessMessage", {"ErrorCode": 0, "ErrorDescription": ""}])


def run_restore(link, config):
    udid = link.udid
    with tempfile.TemporaryDirectory() as scratch:
        db = os.path.join(scratch, "Manifest.db")
        names = [udid + "/Status.plist", udid + "/Manifest.plist", udid + "/Manifest.db"]
        link.download(names, progress=1.0, keep={udid + "/Manifest.db": db})
        if "process_error" in config:
            link.send(["DLMessageProcessMessage", config["process_error"]])
            return
        try:
            conn = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
            rows = conn.execute("SELECT fileID FROM Files WHERE flags = 1 ORDER BY domain, relativePath").fetchall()
            conn.close()
        except sqlite3.Error as error:
            link.record("error", text="Manifest.db: %s" % error)
            link.send(["DLMessageProcessMessage", {"ErrorCode": 1, "ErrorDescription": "Bad Manifest.db"}])
            return
    wanted = ["%s/%s/%s" % (udid, r[0][:2], r[0]) for r in rows]
    batch = int(config.get("batch", 50))
    for start in range(0, len(wanted), batch):
        link.download(wanted[start:start + batch], progress=100.0 * min(start + batch, len(wanted)) / max(len(wanted), 1))
    link.send(["DLMessageProcessMessage", {"ErrorCode": 0, "ErrorDescription": ""}])


def request_name(request):
    """The MessageName of the client's ["DLMessageProcessMessage", {...}] request, or None."""
    if isinstance(request, list) and len(request) >= 2 and isinstance(request[1], dict):
        return request[1].get("MessageName")
    return None


def serve(hub, device, sock):
    link = Link(hub, device, sock)
    config = device.mb2 or {}
    try:
        link.send(["DLMessageVersionExchange", 300, 0])
        reply = link.receive()
        link.record("version", msg=reply)
        if not (isinstance(reply, list) and len(reply) >= 2 and reply[1] == "DLVersionsOk"):
            return
        link.send(["DLMessageDeviceReady"])
        hello = link.receive()
        link.record("hello", msg=hello)
        if config.get("hello_error"):
            link.send(["DLMessageProcessMessage", {"MessageName": "Response", "ErrorCode": config["hello_error"]}])
        else:
            link.send(["DLMessageProcessMessage", {"MessageName": "Response", "ErrorCode": 0,
                                                   "ProtocolVersion": 2.1}])
            request = link.receive()
            link.record("request", msg=request)
            scenario = config.get("scenario", "steps")
            if scenario == "backup_restore":
                scenario = "restore" if request_name(request) == "Restore" else "backup"
            if scenario == "backup":
                run_backup(link, config)
            elif scenario == "restore":
                run_restore(link, config)
            else:
                run_steps(link, config.get("steps", []))
        while True:
            message = link.receive()
            link.record("message", msg=message)
            if isinstance(message, list) and message and message[0] == "DLMessageDisconnect":
                return
    except (Closed, OSError, plistlib.InvalidFileException, ValueError, struct.error):
        link.record("closed")
    except Exception:
        # A fault of the fake itself: on the record, so that the test shows it.
        link.record("error", text=traceback.format_exc())
    finally:
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

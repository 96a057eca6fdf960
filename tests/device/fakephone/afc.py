"""The phone's file service "com.apple.afc", serving a folder of the computer as the phone's disk.

Every packet starts with a 40-byte little-endian header: the magic "CFA6LPAA", the entire
length, the length of header plus header data, the packet number and the operation. Header
data and payload together form the operation's body; answers echo the packet number. Paths
are NUL-terminated UTF-8; a path that would leave the folder is answered "permission denied".
"""

import os
import shutil
import stat
import struct

SERVICE_NAME = "com.apple.afc"
MAGIC = b"CFA6LPAA"
HEADER = struct.Struct("<8sQQQQ")
MAX_PACKET = 32 * 1024 * 1024

OP_STATUS = 0x01
OP_DATA = 0x02
OP_READ_DIR = 0x03
OP_REMOVE_PATH = 0x08
OP_MAKE_DIR = 0x09
OP_GET_FILE_INFO = 0x0A
OP_GET_DEVINFO = 0x0B
OP_FILE_OPEN = 0x0D
OP_FILE_OPEN_RES = 0x0E
OP_FILE_READ = 0x0F
OP_FILE_WRITE = 0x10
OP_FILE_SEEK = 0x11
OP_FILE_TELL = 0x12
OP_FILE_TELL_RES = 0x13
OP_FILE_CLOSE = 0x14
OP_RENAME_PATH = 0x18
OP_FILE_LOCK = 0x1B
OP_REMOVE_PATH_AND_CONTENTS = 0x22

OP_NAMES = {
    OP_READ_DIR: "ReadDir", OP_REMOVE_PATH: "RemovePath", OP_MAKE_DIR: "MakeDir",
    OP_GET_FILE_INFO: "GetFileInfo", OP_GET_DEVINFO: "GetDevInfo", OP_FILE_OPEN: "FileOpen",
    OP_FILE_READ: "FileRead", OP_FILE_WRITE: "FileWrite", OP_FILE_SEEK: "FileSeek",
    OP_FILE_TELL: "FileTell", OP_FILE_CLOSE: "FileClose", OP_RENAME_PATH: "RenamePath",
    OP_FILE_LOCK: "FileLock", OP_REMOVE_PATH_AND_CONTENTS: "RemovePathAndContents",
}

# Status codes of an OP_STATUS answer.
E_SUCCESS = 0
E_INVALID_ARG = 7
E_OBJECT_NOT_FOUND = 8
E_OBJECT_IS_DIR = 9
E_PERM_DENIED = 10
E_OP_NOT_SUPPORTED = 15
E_OBJECT_EXISTS = 16
E_NO_SPACE_LEFT = 18
E_DIR_NOT_EMPTY = 33

# Open modes: the phone's numbers and Python's.
OPEN_MODES = {1: "rb", 2: "r+b", 3: "wb", 4: "w+b", 5: "ab", 6: "a+b"}


class AfcError(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


def recv_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(min(count - len(data), 1 << 20))
        if not chunk:
            return None
        data += chunk
    return data


def c_strings(body):
    return [part.decode("utf-8", "surrogateescape") for part in body.split(b"\0")[:-1]]


def u64(body, index):
    return struct.unpack_from("<Q", body, 8 * index)[0]


class Session:
    def __init__(self, hub, device):
        self.hub = hub
        self.device = device
        self.root = os.path.realpath(device.afc_root)
        os.makedirs(self.root, exist_ok=True)
        self.files = {}
        self.next_handle = 1

    def local(self, phone_path):
        parts = [p for p in phone_path.split("/") if p not in ("", ".")]
        if ".." in parts or "\0" in phone_path:
            raise AfcError(E_PERM_DENIED)
        return os.path.join(self.root, *parts)

    def handle(self, op, body):
        """(answer operation, answer header data, answer payload) for one request."""
        if op == OP_READ_DIR:
            (path,) = c_strings(body)[:1]
            local = self.local(path)
            if not os.path.isdir(local):
                raise AfcError(E_OBJECT_NOT_FOUND if not os.path.exists(local) else E_INVALID_ARG)
            names = [".", ".."] + sorted(os.listdir(local)) + list(self.device.afc_ghosts.get(path, []))
            return OP_DATA, b"", b"".join(n.encode("utf-8", "surrogateescape") + b"\0" for n in names)
        if op == OP_GET_FILE_INFO:
            (path,) = c_strings(body)[:1]
            local = self.local(path)
            try:
                st = os.lstat(local)
            except FileNotFoundError:
                raise AfcError(E_OBJECT_NOT_FOUND)
            if stat.S_ISDIR(st.st_mode):
                kind = "S_IFDIR"
            elif stat.S_ISLNK(st.st_mode):
                kind = "S_IFLNK"
            else:
                kind = "S_IFREG"
            info = [
                ("st_size", st.st_size), ("st_blocks", st.st_blocks), ("st_nlink", st.st_nlink),
                ("st_ifmt", kind), ("st_mtime", st.st_mtime_ns), ("st_birthtime", st.st_mtime_ns),
            ]
            return OP_DATA, b"", b"".join(f"{k}\0{v}\0".encode() for k, v in info)
        if op == OP_GET_DEVINFO:
            info = [("Model", "iPhone12,1"), ("FSTotalBytes", 64 << 30), ("FSFreeBytes", 32 << 30),
                    ("FSBlockSize", 4096)]
            return OP_DATA, b"", b"".join(f"{k}\0{v}\0".encode() for k, v in info)
        if op == OP_MAKE_DIR:
            os.makedirs(self.local(c_strings(body)[0]), exist_ok=True)
            return self.ok()
        if op == OP_REMOVE_PATH:
            local = self.local(c_strings(body)[0])
            if os.path.isdir(local) and not os.path.islink(local):
                if os.listdir(local):
                    raise AfcError(E_DIR_NOT_EMPTY)
                os.rmdir(local)
            elif os.path.lexists(local):
                os.unlink(local)
            else:
                raise AfcError(E_OBJECT_NOT_FOUND)
            return self.ok()
        if op == OP_REMOVE_PATH_AND_CONTENTS:
            local = self.local(c_strings(body)[0])
            if local == self.root:
                raise AfcError(E_PERM_DENIED)
            if os.path.isdir(local) and not os.path.islink(local):
                shutil.rmtree(local)
            elif os.path.lexists(local):
                os.unlink(local)
            else:
                raise AfcError(E_OBJECT_NOT_FOUND)
            return self.ok()
        if op == OP_RENAME_PATH:
            source, target = c_strings(body)[:2]
            source, target = self.local(source), self.local(target)
            if not os.path.lexists(source):
                raise AfcError(E_OBJECT_NOT_FOUND)
            os.rename(source, target)
            return self.ok()
        if op == OP_FILE_OPEN:
            mode = u64(body, 0)
            path = c_strings(body[8:])[0]
            local = self.local(path)
            if mode not in OPEN_MODES:
                raise AfcError(E_INVALID_ARG)
            if os.path.isdir(local):
                raise AfcError(E_OBJECT_IS_DIR)
            if mode in (1, 2) and not os.path.exists(local):
                if mode == 1:
                    raise AfcError(E_OBJECT_NOT_FOUND)
                open(local, "wb").close()
            try:
                f = open(local, OPEN_MODES[mode])
            except FileNotFoundError:
                raise AfcError(E_OBJECT_NOT_FOUND)
            handle = self.next_handle
            self.next_handle += 1
            self.files[handle] = (path, f)
            return OP_FILE_OPEN_RES, struct.pack("<Q", handle), b""
        if op == OP_FILE_READ:
            _, f = self.file(u64(body, 0))
            return OP_DATA, b"", f.read(u64(body, 1))
        if op == OP_FILE_WRITE:
            path, f = self.file(u64(body, 0))
            data = body[8:]
            if path in self.device.afc_refuse_write:
                raise AfcError(E_PERM_DENIED)
            quota = self.device.afc_quota
            if quota is not None and len(data) > quota:
                f.write(data[:quota])
                f.flush()
                self.device.afc_quota = 0
                raise AfcError(E_NO_SPACE_LEFT)
            f.write(data)
            f.flush()
            if quota is not None:
                self.device.afc_quota = quota - len(data)
            return self.ok()
        if op == OP_FILE_SEEK:
            _, f = self.file(u64(body, 0))
            whence = u64(body, 1)
            offset = struct.unpack_from("<q", body, 16)[0]
            f.seek(offset, whence)
            return self.ok()
        if op == OP_FILE_TELL:
            _, f = self.file(u64(body, 0))
            return OP_FILE_TELL_RES, struct.pack("<Q", f.tell()), b""
        if op == OP_FILE_LOCK:
            self.file(u64(body, 0))
            return self.ok()
        if op == OP_FILE_CLOSE:
            _, f = self.file(u64(body, 0))
            f.close()
            del self.files[u64(body, 0)]
            return self.ok()
        raise AfcError(E_OP_NOT_SUPPORTED)

    def file(self, handle):
        if handle not in self.files:
            raise AfcError(E_INVALID_ARG)
        return self.files[handle]

    @staticmethod
    def ok():
        return OP_STATUS, struct.pack("<Q", E_SUCCESS), b""


def describe(op, body):
    """What the record keeps of a request: its name, its paths and sizes, not file contents."""
    entry = {"op": OP_NAMES.get(op, op)}
    if op in (OP_READ_DIR, OP_GET_FILE_INFO, OP_MAKE_DIR, OP_REMOVE_PATH, OP_REMOVE_PATH_AND_CONTENTS):
        entry["path"] = c_strings(body)[0] if b"\0" in body else ""
    elif op == OP_RENAME_PATH:
        entry["paths"] = c_strings(body)[:2]
    elif op == OP_FILE_OPEN and len(body) >= 8:
        entry["mode"] = u64(body, 0)
        entry["path"] = c_strings(body[8:])[0] if b"\0" in body[8:] else ""
    elif op == OP_FILE_WRITE:
        entry["bytes"] = max(0, len(body) - 8)
    elif op == OP_FILE_READ and len(body) >= 16:
        entry["length"] = u64(body, 1)
    return entry


def serve(hub, device, sock):
    session = Session(hub, device)
    while True:
        header = recv_exact(sock, HEADER.size)
        if header is None:
            return
        magic, entire, this, number, op = HEADER.unpack(header)
        if magic != MAGIC or this < HEADER.size or entire < this or entire > MAX_PACKET:
            return
        body = recv_exact(sock, entire - HEADER.size)
        if body is None:
            return
        hub.record("afc", device.udid, describe(op, body))
        try:
            answer_op, data, payload = session.handle(op, body)
        except AfcError as error:
            answer_op, data, payload = OP_STATUS, struct.pack("<Q", error.code), b""
        except (IndexError, struct.error, UnicodeError):
            answer_op, data, payload = OP_STATUS, struct.pack("<Q", E_INVALID_ARG), b""
        except OSError:
            answer_op, data, payload = OP_STATUS, struct.pack("<Q", E_PERM_DENIED), b""
        this_length = HEADER.size + len(data)
        sock.sendall(HEADER.pack(MAGIC, this_length + len(payload), this_length, number, answer_op) + data + payload)

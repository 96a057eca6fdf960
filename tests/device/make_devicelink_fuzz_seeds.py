#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_devicelink into DIR:

    make_devicelink_fuzz_seeds.py DIR

Each seed is what a phone sends for one file message: two big-endian bytes giving the length of
the DeviceLink message (a binary property list), the message, then the raw stream that follows it
(elements of a four-byte big-endian length and a payload). The names are those of the device
folder the target makes below its backup root."""
import os
import plistlib
import struct
import sys

UDID = "00008030-001a2b3c4d5e6f70"
CODE_SUCCESS, CODE_REMOTE_ERROR, CODE_DATA = b"\x00", b"\x0b", b"\x0c"


def element(payload):
    return struct.pack(">I", len(payload)) + payload


def seed(message, stream=b""):
    encoded = plistlib.dumps(message, fmt=plistlib.FMT_BINARY)
    return struct.pack(">H", len(encoded)) + encoded + stream


def upload(files):
    """Each file as (name, blocks, last code element)."""
    stream = b""
    for name, blocks, last in files:
        path = (UDID + "/" + name).encode()
        stream += element(path) + element(path)
        stream += b"".join(element(CODE_DATA + block) for block in blocks)
        stream += element(last)
    return stream + element(b"")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "upload-two-files": seed(["DLMessageUploadFiles", {}, 10.0, 40006], upload([
            ("ab/ab12", [b"x" * 32768, b"y" * 7232], CODE_SUCCESS),
            ("Status.plist", [b"<plist/>"], CODE_SUCCESS)])),
        "upload-remote-error": seed(["DLMessageUploadFiles", {}, 10.0, 3], upload([
            ("cd/cd34", [], CODE_REMOTE_ERROR + b"No such file")])),
        "upload-through-links": seed(["DLMessageUploadFiles", {}, 10.0, 6], upload([
            ("outfile", [b"phone"], CODE_SUCCESS),
            ("out/file", [b"phone"], CODE_SUCCESS),
            ("../sentinel/file", [b"phone"], CODE_SUCCESS)])),
        "download": seed(["DLMessageDownloadFiles", [UDID + "/Manifest.db", UDID + "/Status.plist",
                                                     UDID + "/empty", UDID + "/missing", UDID + "/outfile"],
                          {}, 20.0]),
        "move": seed(["DLMessageMoveItems", {UDID + "/Status.plist": UDID + "/Status.old",
                                             UDID + "/empty": UDID + "/out/empty"}, {}, 90.0]),
        "remove": seed(["DLMessageRemoveItems", [UDID + "/3d", UDID + "/outfile", UDID + "/out"], {}, 98.0]),
        "copy": seed(["DLMessageCopyItem", UDID + "/Manifest.db", UDID + "/Manifest.copy", {}]),
        "copy-to-link": seed(["DLMessageCopyItem", UDID + "/Manifest.db", UDID + "/outfile", {}]),
        "mkdir": seed(["DLMessageCreateDirectory", UDID + "/Snapshot/ab", {}, 1.0]),
        "list": seed(["DLContentsOfDirectory", UDID, {}]),
        "free-space": seed(["DLMessageGetFreeDiskSpace", {}]),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

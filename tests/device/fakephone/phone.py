"""The state of the fake usbmuxd and its phones, and the record of everything it received.

One Hub is shared by every connection thread; each change of state happens under its lock.
The configuration is JSON; a value written as {"$data": "<base64>"} becomes property-list data.
"""

import base64
import datetime
import hashlib
import json
import os
import plistlib
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# The port lockdown listens on (62078), as the phone's usbmux tunnel addresses it.
LOCKDOWN_PORT = 62078
# Ports handed out by StartService; a real phone also picks them from the dynamic range.
FIRST_SERVICE_PORT = 49152


def from_json(value):
    """A JSON value as a property-list value: {"$data": b64} becomes bytes."""
    if isinstance(value, dict):
        if set(value) == {"$data"}:
            return base64.b64decode(value["$data"])
        return {k: from_json(v) for k, v in value.items()}
    if isinstance(value, list):
        return [from_json(v) for v in value]
    return value


def to_json(value):
    """A property-list value as JSON, for the record: bytes become {"$data": b64}."""
    if isinstance(value, (bytes, bytearray)):
        return {"$data": base64.b64encode(bytes(value)).decode("ascii")}
    if isinstance(value, dict):
        return {str(k): to_json(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [to_json(v) for v in value]
    if isinstance(value, datetime.datetime):
        return {"$date": value.isoformat()}
    return value


def default_values(udid):
    """The lockdown domains of a phone that the configuration does not override."""
    with open(os.path.join(HERE, "device_public_key.pem"), "rb") as f:
        public_key = f.read()
    return {
        "": {
            "BuildVersion": "18B92",
            "DeviceClass": "iPhone",
            "DeviceName": "Fake iPhone",
            "DevicePublicKey": public_key,
            "ProductName": "iPhone OS",
            "ProductType": "iPhone12,1",
            "ProductVersion": "14.2",
            "SerialNumber": "F2LFAKE0PHNE",
            "UniqueDeviceID": udid,
            "WiFiAddress": "a4:d1:8c:00:00:01",
        },
        "com.apple.international": {"Locale": "en_US", "Language": "en"},
        "com.apple.mobile.backup": {"CloudBackupEnabled": False, "WillEncrypt": False},
    }


def made_pair_record(udid, buid):
    """A pair record as the computer keeps one after pairing. The certificates are placeholders:
    sessions here never turn on TLS, so only HostID and SystemBUID are ever read."""
    placeholder = b"-----BEGIN CERTIFICATE-----\nZmFrZQ==\n-----END CERTIFICATE-----\n"
    record = {
        "DeviceCertificate": placeholder,
        "EscrowBag": b"fake escrow bag " + udid.encode(),
        "HostCertificate": placeholder,
        "HostID": "F00DFACE-0000-4000-8000-" + hashlib.md5(udid.encode()).hexdigest()[:12].upper(),
        "HostPrivateKey": b"-----BEGIN PRIVATE KEY-----\nZmFrZQ==\n-----END PRIVATE KEY-----\n",
        "RootCertificate": placeholder,
        "RootPrivateKey": b"-----BEGIN PRIVATE KEY-----\nZmFrZQ==\n-----END PRIVATE KEY-----\n",
        "SystemBUID": buid,
        "WiFiMACAddress": "00:00:00:00:00:00",
    }
    return plistlib.dumps(record, fmt=plistlib.FMT_XML)


class Device:
    def __init__(self, entry, device_id, afc_default_root):
        self.udid = entry["udid"]
        self.device_id = entry.get("device_id", device_id)
        self.connection = entry.get("connection", "USB")
        self.attached = entry.get("attached", True)
        self.values = default_values(self.udid)
        for domain, entries in from_json(entry.get("values", {})).items():
            if entries is None:
                self.values.pop(domain, None)
            else:
                self.values.setdefault(domain, {}).update(entries)
        # Answers to successive Pair requests: "accept", "pending", "deny" or "password"; the
        # last one is repeated once the list is used up.
        self.pair_answers = list(entry.get("pair_answers", ["accept"]))
        self.refused_services = set(entry.get("refused_services", []))
        # A phone whose lockdown port turns every connection away (locked up, or rebooting).
        self.lockdown_refused = entry.get("lockdown_refused", False)
        self.afc_root = entry.get("afc_root", afc_default_root)
        # Phone paths whose FILE_WRITE requests are refused (permission denied).
        self.afc_refuse_write = set(entry.get("afc_refuse_write", []))
        # Bytes the phone's disk still takes; a write beyond it stores what fits, then fails.
        self.afc_quota = entry.get("afc_quota")
        # Names a listing shows although they are gone by the time their information is asked.
        self.afc_ghosts = entry.get("afc_ghosts", {})
        # What the phone's backup service plays (mobilebackup2.py) and the user apps it has.
        self.mb2 = from_json(entry.get("mb2", {}))
        self.apps = entry.get("apps", [])
        self.sessions = set()
        # Set by the control command "release": a held backup goes on.
        self.released = threading.Event()

    def next_pair_answer(self):
        if len(self.pair_answers) > 1:
            return self.pair_answers.pop(0)
        return self.pair_answers[0] if self.pair_answers else "accept"

    def properties(self):
        props = {
            "ConnectionType": self.connection,
            "DeviceID": self.device_id,
            "SerialNumber": self.udid,
        }
        if self.connection == "USB":
            props.update({
                "ConnectionSpeed": 480000000,
                "LocationID": 0x14100000 + self.device_id,
                "ProductID": 0x12A8,
                "USBSerialNumber": self.udid.replace("-", ""),
            })
        else:
            # A BSD sockaddr_in (length, family, port, address) as the Mac's usbmuxd reports it.
            sockaddr = bytes([16, 2, 0, 0, 127, 0, 0, 1]) + bytes(8)
            props.update({
                "EscapedFullServiceName": self.udid + "@fe80::1._apple-mobdev2._tcp.local.",
                "InterfaceIndex": 1,
                "NetworkAddress": sockaddr + bytes(152 - len(sockaddr)),
            })
        return props


class Hub:
    def __init__(self, config, log_path):
        self.lock = threading.Lock()
        self.log_file = open(log_path, "a", encoding="utf-8")
        self.buid = config.get("buid", "5F3B2D94-0C1E-4A7B-9E2D-FAKEBUID0001")
        afc_default_root = config.get("afc_root", os.path.join(os.path.dirname(log_path), "afc"))
        self.devices = []
        for index, entry in enumerate(config.get("devices", [])):
            self.devices.append(Device(entry, index + 1, afc_default_root))
        # Pair records by udid, as the usbmuxd of the computer keeps them.
        self.pair_records = {}
        for entry in config.get("devices", []):
            if entry.get("paired"):
                self.pair_records[entry["udid"]] = made_pair_record(entry["udid"], self.buid)
        self.listeners = []
        self.next_port = FIRST_SERVICE_PORT
        # Port -> (device, service name) of services started and not yet connected to.
        self.pending_services = {}
        self.afc_root_default = afc_default_root

    # The record: one JSON line per message received, written before the answer goes out, so
    # that what a finished library call sent is always on file.
    def record(self, layer, udid, message):
        entry = {"t": round(time.time(), 3), "layer": layer, "udid": udid, "msg": to_json(message)}
        with self.lock:
            self.log_file.write(json.dumps(entry, sort_keys=True) + "\n")
            self.log_file.flush()

    def device_by_id(self, device_id):
        with self.lock:
            for d in self.devices:
                if d.device_id == device_id and d.attached:
                    return d
        return None

    def device_by_udid(self, udid, attached_only=False):
        with self.lock:
            for d in self.devices:
                if d.udid == udid and (d.attached or not attached_only):
                    return d
        return None

    def attached_devices(self):
        with self.lock:
            return [d for d in self.devices if d.attached]

    def add_device(self, entry):
        with self.lock:
            existing = [d for d in self.devices if d.udid == entry["udid"]]
            if existing:
                device = existing[0]
                if "connection" in entry:
                    device.connection = entry["connection"]
            else:
                next_id = max([d.device_id for d in self.devices], default=0) + 1
                device = Device(entry, next_id, self.afc_root_default)
                self.devices.append(device)
            device.attached = True
            return device

    def start_service(self, device, service):
        with self.lock:
            port = self.next_port
            self.next_port += 1
            self.pending_services[port] = (device, service)
            return port

    def take_service(self, device, port):
        with self.lock:
            entry = self.pending_services.get(port)
            if entry and entry[0] is device:
                del self.pending_services[port]
                return entry[1]
        return None

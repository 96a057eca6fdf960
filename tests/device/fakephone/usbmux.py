"""The usbmuxd side of the fake: the computer's multiplexer daemon, plist protocol version 1.

A packet is a 16-byte little-endian header (total length, protocol version 1, message type 8 =
property list, tag) followed by an XML property list whose "MessageType" names the request.
Answers echo the request's tag; events carry tag 0. After a successful "Connect" the socket
stops carrying packets and becomes the raw stream to the phone's port.
"""

import plistlib
import struct
import threading

import lockdown
import services
from phone import LOCKDOWN_PORT

HEADER = struct.Struct("<IIII")
PLIST_VERSION = 1
MESSAGE_PLIST = 8

# Result numbers of a "Result" answer.
RESULT_OK = 0
RESULT_BADCOMMAND = 1
RESULT_BADDEV = 2
RESULT_CONNREFUSED = 3


def recv_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def send_packet(sock, tag, message):
    body = plistlib.dumps(message, fmt=plistlib.FMT_XML)
    sock.sendall(HEADER.pack(HEADER.size + len(body), PLIST_VERSION, MESSAGE_PLIST, tag) + body)


def send_result(sock, tag, number):
    send_packet(sock, tag, {"MessageType": "Result", "Number": number})


class Listener:
    """One client that asked for device events. A phone that attaches while the listener is being
    told about the phones already there would otherwise be announced twice, so each listener
    announces a device once until it is detached, as usbmuxd does."""

    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()
        self.announced = set()

    def send(self, message):
        with self.lock:
            kind, device_id = message.get("MessageType"), message.get("DeviceID")
            if kind == "Attached":
                if device_id in self.announced:
                    return
                self.announced.add(device_id)
            elif kind == "Detached":
                self.announced.discard(device_id)
            send_packet(self.sock, 0, message)


def attached_message(device):
    return {"MessageType": "Attached", "DeviceID": device.device_id, "Properties": device.properties()}


def notify(hub, message):
    with hub.lock:
        listeners = list(hub.listeners)
    for listener in listeners:
        try:
            listener.send(message)
        except OSError:
            with hub.lock:
                if listener in hub.listeners:
                    hub.listeners.remove(listener)


def serve(hub, sock):
    """Serves one client connection until it closes or becomes a tunnel to the phone."""
    while True:
        header = recv_exact(sock, HEADER.size)
        if header is None:
            return
        length, version, message_type, tag = HEADER.unpack(header)
        if length < HEADER.size or length > 16 * 1024 * 1024:
            return
        body = recv_exact(sock, length - HEADER.size)
        if body is None:
            return
        if version != PLIST_VERSION or message_type != MESSAGE_PLIST:
            hub.record("usbmux", None, {"MessageType": "(binary protocol)", "message": message_type})
            send_result(sock, tag, RESULT_BADCOMMAND)
            continue
        try:
            request = plistlib.loads(body)
        except Exception:
            send_result(sock, tag, RESULT_BADCOMMAND)
            continue
        kind = request.get("MessageType")
        hub.record("usbmux", None, request)
        if kind == "ListDevices":
            devices = [attached_message(d) for d in hub.attached_devices()]
            send_packet(sock, tag, {"DeviceList": devices})
        elif kind == "Listen":
            send_result(sock, tag, RESULT_OK)
            listener = Listener(sock)
            with hub.lock:
                hub.listeners.append(listener)
            for device in hub.attached_devices():
                listener.send(attached_message(device))
            # The client only reads from here on; its closing ends the subscription.
            while sock.recv(4096):
                pass
            with hub.lock:
                if listener in hub.listeners:
                    hub.listeners.remove(listener)
            return
        elif kind == "Connect":
            device = hub.device_by_id(request.get("DeviceID"))
            # The port travels in network byte order inside a host-order integer.
            raw = request.get("PortNumber", 0)
            port = ((raw & 0xFF) << 8) | ((raw >> 8) & 0xFF)
            if device is None:
                send_result(sock, tag, RESULT_BADDEV)
                continue
            if port == LOCKDOWN_PORT and not device.lockdown_refused:
                send_result(sock, tag, RESULT_OK)
                lockdown.serve(hub, device, sock)
                return
            service = hub.take_service(device, port)
            handler = services.HANDLERS.get(service)
            if handler is None:
                send_result(sock, tag, RESULT_CONNREFUSED)
                continue
            send_result(sock, tag, RESULT_OK)
            handler(hub, device, sock)
            return
        elif kind == "ReadBUID":
            send_packet(sock, tag, {"BUID": hub.buid})
        elif kind == "ReadPairRecord":
            with hub.lock:
                record = hub.pair_records.get(request.get("PairRecordID"))
            if record is None:
                send_result(sock, tag, RESULT_BADDEV)
            else:
                send_packet(sock, tag, {"PairRecordData": record})
        elif kind == "SavePairRecord":
            with hub.lock:
                hub.pair_records[request.get("PairRecordID")] = request.get("PairRecordData")
            send_result(sock, tag, RESULT_OK)
        elif kind == "DeletePairRecord":
            with hub.lock:
                hub.pair_records.pop(request.get("PairRecordID"), None)
            send_result(sock, tag, RESULT_OK)
        else:
            send_result(sock, tag, RESULT_BADCOMMAND)


"""The phone's lockdown service on port 62078: property lists behind a 4-byte big-endian length.

Requests carry "Request" (and the client's "Label"); an answer repeats "Request" and either
carries its values or an "Error" name. Sessions are never upgraded to TLS: StartSession answers
EnableSessionSSL = false, which the library accepts, so the whole exchange stays readable.
"""

import plistlib
import struct
import uuid

import services

LENGTH = struct.Struct(">I")
MAX_MESSAGE = 4 * 1024 * 1024

# The keys a phone gives without a session; everything else needs StartSession first.
PUBLIC_KEYS = {
    "BuildVersion", "DeviceClass", "DeviceName", "DevicePublicKey", "ProductName",
    "ProductType", "ProductVersion", "SerialNumber", "UniqueDeviceID", "WiFiAddress",
}

# What a pairing answer sends back, by the configured answer name.
PAIR_ERRORS = {
    "pending": "PairingDialogResponsePending",
    "deny": "UserDeniedPairing",
    "password": "PasswordProtected",
}


def recv_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def receive(sock):
    header = recv_exact(sock, LENGTH.size)
    if header is None:
        return None
    (length,) = LENGTH.unpack(header)
    if length > MAX_MESSAGE:
        return None
    body = recv_exact(sock, length)
    return None if body is None else plistlib.loads(body)


def requests(sock):
    """The client's requests, one dictionary each, until it closes or sends something else."""
    while True:
        try:
            request = receive(sock)
        except Exception:
            return
        if not isinstance(request, dict):
            return
        yield request


def send(sock, message):
    body = plistlib.dumps(message, fmt=plistlib.FMT_XML)
    sock.sendall(LENGTH.pack(len(body)) + body)


class Connection:
    def __init__(self, hub, device):
        self.hub = hub
        self.device = device
        self.session = None

    def answer(self, request):
        name = request.get("Request")
        handler = getattr(self, "do_" + str(name), None)
        reply = {"Request": name}
        if handler is None:
            reply["Error"] = "InvalidRequest"
        else:
            reply.update(handler(request))
        return reply

    def do_QueryType(self, request):
        return {"Type": "com.apple.mobile.lockdown"}

    def do_GetValue(self, request):
        domain = request.get("Domain") or ""
        key = request.get("Key")
        with self.hub.lock:
            values = self.device.values.get(domain)
            if values is None:
                return {"Error": "MissingValue"}
            if key is None:
                value = dict(values)
                if self.session is None:
                    value = {k: v for k, v in value.items() if domain == "" and k in PUBLIC_KEYS}
            elif self.session is None and not (domain == "" and key in PUBLIC_KEYS):
                return {"Error": "GetProhibited"}
            elif key not in values:
                return {"Error": "MissingValue"}
            else:
                value = values[key]
        reply = {"Value": value}
        if request.get("Domain") is not None:
            reply["Domain"] = domain
        if key is not None:
            reply["Key"] = key
        return reply

    def do_SetValue(self, request):
        if self.session is None:
            return {"Error": "SessionInactive"}
        domain = request.get("Domain") or ""
        key = request.get("Key")
        if key is None or "Value" not in request:
            return {"Error": "MissingValue"}
        with self.hub.lock:
            self.device.values.setdefault(domain, {})[key] = request["Value"]
        return {"Domain": domain, "Key": key}

    def do_Pair(self, request):
        with self.hub.lock:
            answer = self.device.next_pair_answer()
        if answer in PAIR_ERRORS:
            return {"Error": PAIR_ERRORS[answer]}
        if not isinstance(request.get("PairRecord"), dict) or "HostID" not in request["PairRecord"]:
            return {"Error": "InvalidPairRecord"}
        return {"EscrowBag": b"fake escrow bag " + self.device.udid.encode()}

    def do_StartSession(self, request):
        with self.hub.lock:
            record = self.hub.pair_records.get(self.device.udid)
        host_id = request.get("HostID")
        if not host_id:
            return {"Error": "MissingHostID"}
        if record is None or plistlib.loads(record).get("HostID") != host_id:
            return {"Error": "InvalidHostID"}
        self.session = str(uuid.uuid4()).upper()
        return {"SessionID": self.session, "EnableSessionSSL": False}

    def do_StopSession(self, request):
        if request.get("SessionID") != self.session:
            return {"Error": "InvalidSessionID"}
        self.session = None
        return {}

    def do_StartService(self, request):
        if self.session is None:
            return {"Error": "SessionInactive"}
        service = request.get("Service")
        reply = {"Service": service}
        if service in self.device.refused_services or service not in services.HANDLERS:
            reply["Error"] = "InvalidService"
            return reply
        reply["Port"] = self.hub.start_service(self.device, service)
        return reply

    def do_Goodbye(self, request):
        return {"Result": "Success"}


def serve(hub, device, sock):
    connection = Connection(hub, device)
    while True:
        try:
            request = receive(sock)
        except Exception:
            return
        if not isinstance(request, dict):
            return
        hub.record("lockdown", device.udid, request)
        send(sock, connection.answer(request))
        if request.get("Request") == "Goodbye":
            return

"""A fake phone behind a fake usbmuxd, for the device tests: the real libimobiledevice talks to it
through USBMUXD_SOCKET_ADDRESS=UNIX:<socket>.

    python3 fakephone.py --socket S --control C --config CONFIG.json --log LOG --ready READY
                         [--lifetime SECONDS]

It listens on the usbmuxd socket S and on the control socket C, then creates the file READY.
Every message received goes to LOG, one JSON line each. The control socket takes one JSON
object per line and answers one: {"cmd": "attach", "udid": U [, "connection": "Network"]},
{"cmd": "detach", "udid": U}, {"cmd": "paired", "udid": U}, {"cmd": "release", "udid": U} (a held
backup goes on), {"cmd": "quit"}. The process ends
by itself after --lifetime seconds (default 120), so a test that forgets it leaves nothing behind.
"""

import argparse
import json
import os
import signal
import socketserver
import sys
import threading

import usbmux
from phone import Hub


class UnixServer(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True
    allow_reuse_address = True


def make_usbmux_handler(hub):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            try:
                usbmux.serve(hub, self.request)
            except (OSError, ValueError):
                pass

    return Handler


def control(hub, command):
    cmd = command.get("cmd")
    if cmd == "attach":
        device = hub.add_device(command)
        usbmux.notify(hub, usbmux.attached_message(device))
        return {"ok": True, "device_id": device.device_id}
    if cmd in ("detach", "paired"):
        device = hub.device_by_udid(command.get("udid"), attached_only=True)
        if device is None:
            return {"ok": False, "error": "no such device"}
        if cmd == "detach":
            with hub.lock:
                device.attached = False
            usbmux.notify(hub, {"MessageType": "Detached", "DeviceID": device.device_id})
        else:
            usbmux.notify(hub, {"MessageType": "Paired", "DeviceID": device.device_id})
        return {"ok": True}
    if cmd == "release":
        device = hub.device_by_udid(command.get("udid"))
        if device is None:
            return {"ok": False, "error": "no such device"}
        device.released.set()
        return {"ok": True}
    if cmd == "quit":
        threading.Timer(0.05, lambda: os._exit(0)).start()
        return {"ok": True}
    return {"ok": False, "error": "unknown command"}


def make_control_handler(hub):
    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            for line in self.rfile:
                try:
                    command = json.loads(line)
                    hub.record("control", None, command)
                    reply = control(hub, command)
                except (ValueError, KeyError, AttributeError) as error:
                    reply = {"ok": False, "error": str(error)}
                self.wfile.write((json.dumps(reply) + "\n").encode())
                self.wfile.flush()

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--socket", required=True)
    parser.add_argument("--control", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    parser.add_argument("--lifetime", type=float, default=120.0)
    args = parser.parse_args()

    with open(args.config, encoding="utf-8") as f:
        hub = Hub(json.load(f), args.log)

    # Bounded life: whatever happens to the test, the fake goes away on its own.
    threading.Timer(args.lifetime, lambda: os._exit(3)).start()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))

    for path in (args.socket, args.control):
        if os.path.exists(path):
            os.unlink(path)
    mux = UnixServer(args.socket, make_usbmux_handler(hub))
    ctl = UnixServer(args.control, make_control_handler(hub))
    threading.Thread(target=ctl.serve_forever, daemon=True).start()

    # Both sockets listen now; the test may connect as soon as it sees this file.
    with open(args.ready + ".tmp", "w") as f:
        f.write(str(os.getpid()))
    os.rename(args.ready + ".tmp", args.ready)
    mux.serve_forever()


if __name__ == "__main__":
    sys.exit(main())

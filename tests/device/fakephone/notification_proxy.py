"""The phone's "com.apple.mobile.notification_proxy", as far as idevicebackup2 needs it: it takes
ObserveNotification and PostNotification requests (recorded, never answered: this phone posts
nothing) and answers Shutdown with ProxyDeath. Debian's idevicebackup2 1.3 crashes when the
service is refused, so the hand check needs it. Property lists behind a 4-byte length.
"""

import lockdown

SERVICE_NAME = "com.apple.mobile.notification_proxy"


def serve(hub, device, sock):
    for request in lockdown.requests(sock):
        hub.record("notification_proxy", device.udid, request)
        if request.get("Command") == "Shutdown":
            lockdown.send(sock, {"Command": "ProxyDeath"})
            return

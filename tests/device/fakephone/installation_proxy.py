"""The phone's "com.apple.mobile.installation_proxy", only as far as Browse: the user apps of the
configuration ("apps": [{"id", "name", "container", "group_containers": {group id: UUID}}]),
each with the container paths a backup names its files by. Messages are property lists behind a
4-byte big-endian length, as on lockdown.
"""

import lockdown

SERVICE_NAME = "com.apple.mobile.installation_proxy"


def app_entry(app):
    entry = {
        "ApplicationType": "User",
        "CFBundleIdentifier": app["id"],
        "CFBundleDisplayName": app.get("name", app["id"]),
        "CFBundleVersion": app.get("version", "1.0"),
        "Path": "/private/var/containers/Bundle/Application/%s/%s.app" % (app["container"], app["id"]),
        "Container": "/private/var/mobile/Containers/Data/Application/" + app["container"],
    }
    groups = app.get("group_containers", {})
    if groups:
        entry["GroupContainers"] = {
            group: "/private/var/mobile/Containers/Shared/AppGroup/" + uuid for group, uuid in sorted(groups.items())
        }
    return entry


def serve(hub, device, sock):
    for request in lockdown.requests(sock):
        hub.record("installation_proxy", device.udid, request)
        if request.get("Command") != "Browse":
            lockdown.send(sock, {"Status": "Complete", "Error": "UnknownCommand"})
            continue
        wanted = (request.get("ClientOptions") or {}).get("ApplicationType", "Any")
        apps = [app_entry(a) for a in device.apps] if wanted in ("User", "Any") else []
        if apps:
            lockdown.send(sock, {"Status": "BrowsingApplications", "CurrentIndex": 0, "CurrentAmount": len(apps),
                                 "Total": len(apps), "CurrentList": apps})
        lockdown.send(sock, {"Status": "Complete"})

"""The services the fake phone runs, by the name lockdown's StartService starts them under.

A handler takes (hub, device, sock) and serves the raw connection until it closes. A name
without a handler is refused by StartService; later services add their module here.
"""

import afc
import installation_proxy
import mobilebackup2
import notification_proxy

HANDLERS = {
    afc.SERVICE_NAME: afc.serve,
    installation_proxy.SERVICE_NAME: installation_proxy.serve,
    mobilebackup2.SERVICE_NAME: mobilebackup2.serve,
    notification_proxy.SERVICE_NAME: notification_proxy.serve,
}

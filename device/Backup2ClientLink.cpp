/*
 * Forwards each call with its arguments unchanged to the matching libimobiledevice function and
 * returns that result as it is; the client must outlive the use of this object.
 */
#include "Backup2ClientLink.h"

Backup2ClientLink::Backup2ClientLink(mobilebackup2_client_t client)
    : client(client)
{
}

int Backup2ClientLink::sendRaw(const char* data, uint32_t length, uint32_t* sent)
{
    return mobilebackup2_send_raw(client, data, length, sent);
}

int Backup2ClientLink::receiveRaw(char* data, uint32_t length, uint32_t* received)
{
    return mobilebackup2_receive_raw(client, data, length, received);
}

int Backup2ClientLink::sendStatusResponse(int code, const char* text, plist_t options)
{
    return mobilebackup2_send_status_response(client, code, text, options);
}

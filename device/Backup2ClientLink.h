// The phone's side of Backup2Link: a connected mobilebackup2 client, which stays the caller's.
#pragma once

#include "Backup2Link.h"

class Backup2ClientLink : public Backup2Link
{
public:
    explicit Backup2ClientLink(mobilebackup2_client_t client);

    int sendRaw(const char* data, uint32_t length, uint32_t* sent) override;
    int receiveRaw(char* data, uint32_t length, uint32_t* received) override;
    int sendStatusResponse(int code, const char* text, plist_t options) override;

private:
    mobilebackup2_client_t client;
};

// The interface through which the user interface holds every message database it shows: the
// phone's database in either schema and the local databases. A reader opens its file on the
// first call (openCheck) and fills a caller's model; the model owns what is added to it.
#pragma once

#include "AbsDb.h"
#include "MsgData.h"

class AbsMessageDb : public AbsDb {
public:
    // Adds every chat whose rowid the model lacks, with its participants (numbers in
    // international form, names and photos from the contact index). Chats already in the model
    // are not read again. A failing contact look-up only costs that handle its name; every
    // other failure is thrown as std::runtime_error, and what was added stays in the model.
    virtual void chats(MsgData& data) = 0;
    // chats() on the same model, then the messages of the chat with that rowid, or of every
    // chat for 0, linked to their senders, chats and attachments. Messages already in the model
    // are reused, not read again. Failures are thrown.
    virtual void messages(MsgData& data, qint64 chatId) = 0;
    // 5 for the iOS 5 schema, 6 for iOS 6 and later: the numbers of AbsIOSMessageDb::checkDbType.
    virtual int type() const = 0;
};

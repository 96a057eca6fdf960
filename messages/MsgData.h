// The owner of one message model and the shared handle through which readers fill it and views
// read it. Every record lives in exactly one of the four hashes under its own rowid; every
// other pointer between records (and every list handed out here) is non-owning and must not
// outlive the last MsgData copy.
//
// Threads: no lock, and only the share count of `shared` is atomic. A model is filled and
// changed in the GUI thread (the readers run there). A job's thread may read records through a
// list of message pointers while the GUI thread waits in the job's modal progress dialog and
// leaves the model alone; no thread changes a model another thread is reading.
#pragma once

#include "_MsgAttachment.h"
#include "_MsgChat.h"
#include "_MsgChatMerge.h"
#include "_MsgHandle.h"
#include "_MsgMessage.h"

#include <QHash>
#include <QList>
#include <QSharedPointer>

struct __MsgData {
    QHash<long long, _MsgChat*> chats;
    QHash<long long, _MsgHandle*> handles;
    QHash<long long, _MsgMessage*> messages;
    QHash<long long, _MsgAttachment*> attachments;

    __MsgData() = default;
    // Deletes every record: attachments, then messages, handles and chats.
    ~__MsgData();
    // It owns raw pointers: a copy would delete them twice.
    __MsgData(const __MsgData&) = delete;
    __MsgData& operator=(const __MsgData&) = delete;
};

class MsgData {
public:
    QSharedPointer<__MsgData> shared;

    // A handle on a new, empty model.
    MsgData();

    // For filling; non-owning.
    __MsgData* p() const { return shared.data(); }

    // Every chat (message) of the model by rowid ascending, so the same database always gives
    // the same list; callers sort as they need.
    QList<_MsgChat*> chats() const;
    QList<_MsgMessage*> messages() const;
    // One merge per distinct chat_identifier (exact text, letter case counts, the empty
    // identifier being one like any other), ordered by that identifier; within a merge the
    // chats by rowid.
    QList<_MsgChatMerge> chatMergeList() const;
};

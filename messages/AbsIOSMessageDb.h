// The message databases of an iPhone (and the local databases, which share the iOS 6+ schema),
// with the test that tells the two schemas apart before a reader is chosen.
#pragma once

#include "AbsMessageDb.h"

#include <QString>

class AbsIOSMessageDb : public AbsMessageDb {
public:
    // 6 when the file holds the tables chat, handle, chat_handle_join, message and
    // chat_message_join (names exact, letter case counts; views do not count), else 5: any
    // readable database without them, an empty one too. Opens a connection of its own,
    // read-only, and closes it again: a missing file fails rather than being created, and the
    // file is never changed (a read-write connection would fold a WAL database's log into it
    // on close). A missing file or one that is no database throws the wrapper's
    // std::runtime_error.
    static int checkDbType(const QString& path);
};

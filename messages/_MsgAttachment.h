// One attachment file of a message: the columns of the attachment table of the iOS 6+ schema
// (and of local databases) plus the file's place on this computer.
#pragma once

#include <QByteArray>
#include <QString>

struct _MsgAttachment {
    qint64 rowid = 0; // key in __MsgData::attachments
    QString guid;
    int created_date = 0;
    int start_date = 0;
    QString filename; // path on the phone, possibly beginning with "~/"
    QString uti;
    QString mime_type; // decides the summary marker
    int transfer_state = 5;
    int is_outgoing = 0;
    QByteArray user_info;
    QString transfer_name;
    qint64 total_bytes = 0;
    QString localPath; // the file on this computer, made by the reader

    // The path of a preview image of the file (at most 120 pixels on its longer side) in the
    // per-user cache folder, named after the MD5 of localPath. Made on the first call for a
    // JPEG or PNG file and never refreshed; the path is returned whether or not a preview
    // exists, so callers test the file. Never throws.
    QString thumbnail() const;
};

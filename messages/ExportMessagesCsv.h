// Writes chosen messages as one CSV file: UTF-8 without a byte-order mark, lines ending in "\n",
// a header line "date,send,person,number,content", then one record per message (a record whose
// fields hold line feeds spans several lines inside quotes).
//
// Columns: date ("yyyy-MM-dd hh:mm:ss", local time); send (1 for any non-zero is_from_me,
// else 0); person and number (a group chat: its chat_identifier in both; a one-to-one chat: the
// contact name and id of its first handle by key; no chat or no handle: both empty); content
// (summary(): emoji as "[EMOJI]", attachment markers). person, number and content go through
// g_csvFormat.
//
// Driven as AbsFormatExport: init() opens (ExportTextFile: a temporary file beside the path) and
// writes the header, write() appends one record, uninit() puts the file in place. Each of them
// throws std::runtime_error with the file's error text when opening or writing failed; a file
// that was at the path stays as it was until uninit() succeeds. The constructor opens nothing.
#pragma once

#include "AbsFormatExport.h"
#include "ExportDateText.h"
#include "ExportTextFile.h"
#include "_MsgMessage.h"

#include <QHash>
#include <QString>

#include <utility>

class ExportMessagesCsv : public AbsFormatExport<_MsgMessage> {
public:
    explicit ExportMessagesCsv(QString path);

    void init() override;
    void write(_MsgMessage& message) override;
    void uninit() override;

private:
    ExportTextFile file;
    ExportDateText dates;
    // person and number per chat, already through g_csvFormat (a chat's handles and names do
    // not change while an export runs).
    QHash<const _MsgChat*, std::pair<QString, QString>> parties;
};

// One CSV field: every double quote doubled, and the whole field put in double quotes when it
// holds a comma, a double quote, a line feed or a carriage return. An empty field stays empty.
QString g_csvFormat(const QString& field);

// The job that writes chosen messages to files, reporting through a JobReport: one text file
// (also for the ".doc" choice), one CSV file, or a folder with one PDF or one XHTML file per chat
// (an HTML export also gets the program's "bubble" files as "files" and its "emoji" folder).
//
// Every message lands exactly once, in its chat's file: the per-chat formats sort the list chat by
// chat (ExportChatOrder.h) and open each chat's file once. Chats whose identifiers differ only in
// letter case share a file, named after the first of them; messages without a chat go to
// "unknown-chat.pdf" or "unknown-chat.html". Two chats whose cleaned names coincide get "name(1)",
// "name(2)" ... in their order, counting only names this job used, so exporting again into the
// same folder replaces the same files.
//
// Each file is written beside its name and put in place only when complete (ExportFile.h). A
// failure or a cancel takes back what the job wrote (ExportOutputs.h): a new output folder goes
// whole; in a folder that was there, only the files it wrote or copied and the folders it made,
// and a file of the user's that one of its files replaced comes back as it was.
#pragma once

#include "ExportChatOrder.h" // compareMsgMessageChatDateAsc/Desc, the per-chat order

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QThread>

class JobReport;
struct _MsgMessage;

class ExportSMSThread : public QThread {
    Q_DECLARE_TR_FUNCTIONS(ExportSMSThread)
public:
    // Of type int, so that a value outside the four (which the job refuses with an error) is
    // still a value of the type.
    enum FormatType : int { FormatTxt = 0, FormatCsv = 1, FormatPdf = 2, FormatHtml = 3 };

    // The messages belong to the caller's model and must outlive the job; they are read, never
    // changed. `path` is the output file (text, CSV) or folder (PDF, HTML; made when nothing is
    // there); `ascending` orders the chats and their messages of PDF and HTML. Opens nothing.
    ExportSMSThread(const QList<_MsgMessage*>& messages, const QString& path, FormatType format, bool ascending,
        JobReport& progress, QObject* parent = nullptr);

    // Test seam: the folder whose "bubble" and "emoji" folders an HTML export copies, in place of
    // the executable's folder (QCoreApplication::applicationDirPath); an empty text restores that.
    // Set it before a job starts, not while one runs.
    static void setApplicationDirOverride(const QString& folder);

protected:
    // Ends with invokeSucceed ("Successfully exported N SMS.") or invokeErrorOccurred with the
    // writer's text; silently after a cancel. Nothing is thrown out of it.
    void run() override;

private:
    QList<_MsgMessage*> messages;
    QString path;
    FormatType format;
    bool ascending;
    JobReport* progress;
};

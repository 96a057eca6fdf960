#include "ExportSMSThread.h"

#include "ExportFile.h"
#include "ExportMessagesCsv.h"
#include "ExportMessagesTxt.h"
#include "ExportOutputs.h"
#include "ExportSMSHtml.h"
#include "ExportSMSPdf.h"
#include "JobReport.h"
#include "ProgressThrottle.h"
#include "_MsgChat.h"
#include "_MsgMessage.h"
#include "data_path_util.h"
#include "path_contain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

namespace {
using Writer = AbsFormatExport<_MsgMessage>;

QString& applicationDirOverride()
{
    static QString folder;
    return folder;
}

QString applicationDir()
{
    const QString& folder = applicationDirOverride();
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

std::unique_ptr<Writer> makeWriter(ExportSMSThread::FormatType format, const QString& path)
{
    switch (format) {
    case ExportSMSThread::FormatTxt:
        return std::make_unique<ExportMessagesTxt>(path);
    case ExportSMSThread::FormatCsv:
        return std::make_unique<ExportMessagesCsv>(path);
    case ExportSMSThread::FormatPdf:
        return std::make_unique<ExportSMSPdf>(path);
    case ExportSMSThread::FormatHtml:
        return std::make_unique<ExportSMSHtml>(path);
    }
    throw std::runtime_error(ExportSMSThread::tr("not support export format.").toStdString());
}

// One run of the job: the writer in use, the chat it fills and what went on disk.
class ExportRun {
public:
    ExportRun(ExportSMSThread::FormatType format, const QString& path)
        : format(format)
        , path(path)
    {
    }

    bool perChat() const { return format == ExportSMSThread::FormatPdf || format == ExportSMSThread::FormatHtml; }

    void makeOutputFolder()
    {
        if (!outputs.makeOutputFolder(path))
            throw std::runtime_error(
                ExportSMSThread::tr("Cannot create the folder %1.").arg(QDir::toNativeSeparators(path)).toStdString());
    }

    // Keeps "unknown-chat" for the messages without a chat when there are any, so a chat whose
    // cleaned name is the same never takes their file.
    void reserveUnknownChat() { usedNames.insert(unknownChatName().toLower()); }

    Writer& writerFor(const _MsgMessage& message)
    {
        if (!perChat()) {
            if (!writer)
                open(path);
            return *writer;
        }
        // The same chat object as the message before needs no key (the case of nearly every message).
        if (writer && message.chat == currentChat)
            return *writer;
        const QString key = g_exportChatKey(message);
        currentChat = message.chat;
        if (writer && key == currentKey)
            return *writer;
        if (writer) {
            closeWriter(true);
            finishedKeys.insert(currentKey);
        }
        // The order keeps every chat together; should a chat still come back, stop rather than
        // open its file again, which would empty it.
        if (finishedKeys.contains(key))
            throw std::runtime_error(ExportSMSThread::tr("The messages of the chat %1 came apart; the export was stopped "
                                                         "so that none of its files is written twice.")
                                         .arg(message.chat ? message.chat->displayName(true) : unknownChatName())
                                         .toStdString());
        if (format == ExportSMSThread::FormatHtml && !assetsCopied) {
            copyAssets();
            assetsCopied = true;
        }
        const QString file = g_containedPath(path, fileNameFor(message));
        if (file.isEmpty())
            throw std::runtime_error(ExportSMSThread::tr("The chat %1 has a name that cannot be used as a file name.")
                                         .arg(message.chat->displayName(true))
                                         .toStdString());
        open(file);
        currentKey = key;
        return *writer;
    }

    void finish()
    {
        if (writer)
            closeWriter(false);
        outputs.keep();
    }

    // After a failure or a cancel: the writer goes first (it drops its unfinished file), then
    // what the job put on disk.
    void abandon()
    {
        writer.reset();
        outputs.removeAll();
    }

private:
    QString extension() const
    {
        return format == ExportSMSThread::FormatPdf ? QStringLiteral(".pdf") : QStringLiteral(".html");
    }
    QString unknownChatName() const { return QStringLiteral("unknown-chat") + extension(); }

    // Names are compared without letter case: on the Mac's usual file system "Ann.html" and
    // "ann.html" are one file.
    QString fileNameFor(const _MsgMessage& message)
    {
        if (!message.chat)
            return unknownChatName();
        const _MsgChat& chat = *message.chat;
        const QString base = g_formatFileName(chat.isGroup() ? chat.chat_identifier : chat.displayName(true));
        QString name = base + extension();
        for (int n = 1; usedNames.contains(name.toLower()); ++n)
            name = QStringLiteral("%1(%2)").arg(base, QString::number(n)) + extension();
        usedNames.insert(name.toLower());
        return name;
    }

    void open(const QString& file)
    {
        writer = makeWriter(format, file);
        writer->init();
        currentFile = file;
    }

    // The writer puts its complete file in place (ExportFile), replacing what was there. When
    // more is to come, a later failure must be able to undo that: a file of the user's there is
    // set aside first, and a new one recorded. The last file's commit ends the run, so it
    // replaces at once.
    void closeWriter(bool moreToCome)
    {
        const QString target = ExportFile::target(currentFile);
        if (moreToCome) {
            if (!ExportOutputs::occupied(target))
                outputs.addFile(target);
            else if (!outputs.setAside(target))
                throw std::runtime_error(ExportSMSThread::tr("Cannot write the file %1.")
                                             .arg(QDir::toNativeSeparators(currentFile))
                                             .toStdString());
        }
        writer->uninit();
        writer.reset();
    }

    // The "bubble" files become the page's "files" folder, the "emoji" files its "emoji" folder:
    // plain files only, never over a file that is there; a copy that fails is left out.
    void copyAssets()
    {
        const QDir app(applicationDir());
        const QDir out(path);
        outputs.makeFolder(out.filePath(QStringLiteral("files")));
        copyPlainFiles(app.filePath(QStringLiteral("bubble")), out.filePath(QStringLiteral("files")));
        if (QFileInfo(app.filePath(QStringLiteral("emoji"))).isDir()) {
            outputs.makeFolder(out.filePath(QStringLiteral("emoji")));
            copyPlainFiles(app.filePath(QStringLiteral("emoji")), out.filePath(QStringLiteral("emoji")));
        }
    }

    void copyPlainFiles(const QString& from, const QString& to)
    {
        const QFileInfoList entries = QDir(from).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QString target = QDir(to).filePath(entry.fileName());
            if (!ExportOutputs::occupied(target) && QFile::copy(entry.absoluteFilePath(), target))
                outputs.addFile(target);
        }
    }

    const ExportSMSThread::FormatType format;
    const QString path;
    ExportOutputs outputs;
    std::unique_ptr<Writer> writer;
    QString currentFile; // the writer's
    QString currentKey;
    const _MsgChat* currentChat = nullptr; // the chat of the last message written, of currentKey
    QSet<QString> finishedKeys;
    QSet<QString> usedNames; // lower case
    bool assetsCopied = false;
};
}

ExportSMSThread::ExportSMSThread(const QList<_MsgMessage*>& messages, const QString& path, FormatType format,
    bool ascending, JobReport& progress, QObject* parent)
    : QThread(parent)
    , messages(messages)
    , path(path)
    , format(format)
    , ascending(ascending)
    , progress(&progress)
{
}

void ExportSMSThread::setApplicationDirOverride(const QString& folder)
{
    applicationDirOverride() = folder;
}

void ExportSMSThread::run()
{
    progress->invokeUpdateProgress(tr("IDS_EXPORTING_MESSAGES_TO_FILE"), -1, QString());
    const int total = messages.size();
    int counter = 0;
    ProgressThrottle throttle(100);
    ExportRun job(format, path);
    try {
        if (job.perChat()) {
            job.makeOutputFolder();
            g_sortForChatExport(messages, ascending);
            if (std::any_of(messages.cbegin(), messages.cend(), [](const _MsgMessage* m) { return !m->chat; }))
                job.reserveUnknownChat();
        }
        for (_MsgMessage* message : std::as_const(messages)) {
            if (progress->cancelled)
                throw -1;
            ++counter;
            int percent = 0;
            if (throttle.due(counter, total, percent))
                progress->invokeUpdateProgress(QString(), percent, tr("Messages: %1/%2").arg(counter).arg(total));
            job.writerFor(*message).write(*message);
        }
        job.finish();
    } catch (int) {
        job.abandon();
        return;
    } catch (const std::exception& e) {
        job.abandon();
        progress->invokeErrorOccurred(QString::fromUtf8(e.what()));
        return;
    } catch (...) {
        // Nothing may leave the thread; no writer throws anything else by its contract.
        job.abandon();
        progress->invokeErrorOccurred(tr("The export failed."));
        return;
    }
    progress->invokeSucceed(tr("IDS_SUC_EXPORT_%1_MMS").arg(counter));
}

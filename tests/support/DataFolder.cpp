/*
 * Builds and empties the folders a window test reads below g_dataSaveDir, and sets the environment
 * that keeps the window off the network and real devices. Database folders of both kinds go
 * through placeDatabase, which finds the place of the copy with smsDbOf. File errors are reported
 * with EXPECT, so the test runs on and still gets the path.
 */
#include "DataFolder.h"

#include "TestEnv.h"
#include "data_path_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace {
QString placeDatabase(const QString& folder, const QString& sourceDb)
{
    QDir().mkpath(folder);
    if (!sourceDb.isEmpty()) {
        const QString target = DataFolder::smsDbOf(folder);
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy does not overwrite, so adding the same name twice with a source fails the
        // test unless clear() ran in between.
        EXPECT_TRUE(QFile::copy(sourceDb, target)) << sourceDb.toStdString();
    }
    return folder;
}
}

void DataFolder::clear()
{
    QDir data = g_dataSaveDir();
    // Hidden and System are needed to list dot files and broken links too.
    const QFileInfoList entries
        = data.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        // isDir() follows links, so a linked folder is removed as a link; going into it would
        // delete files outside the data folder.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
    EXPECT_TRUE(testenv::entries(data.path()).isEmpty());
}

QString DataFolder::addLocalDb(const QString& name, const QString& sourceDb)
{
    return placeDatabase(g_localDbDir().absoluteFilePath(name), sourceDb);
}

QString DataFolder::addVirtualDevice(const QString& name, const QString& sourceDb)
{
    return placeDatabase(g_dataSaveDir().absoluteFilePath("virtual_ios/" + name), sourceDb);
}

QString DataFolder::addLocalDbFile(const QString& fileName, const QByteArray& bytes)
{
    return writeFile("local_databases/" + fileName, bytes);
}

QString DataFolder::smsDbOf(const QString& folder)
{
    return folder + "/file-relay/var/mobile/Library/SMS/sms.db";
}

QString DataFolder::writeFile(const QString& relativePath, const QByteArray& bytes)
{
    const QString path = g_dataSaveDir().absoluteFilePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    return path;
}

void DataFolder::isolateWindow()
{
    ::unsetenv("LARKSPINDLE_WEB_HOST");
    const QString socket = "UNIX:" + testenv::home() + "/.runtime/no-usbmuxd";
    ::setenv("USBMUXD_SOCKET_ADDRESS", socket.toUtf8().constData(), 1);
}

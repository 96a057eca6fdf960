// Daily log files: pruning at start-up, the line format of each message kind, whole lines from
// many threads, and a fatal message that still reaches the file before the program ends.
#include "logsaver.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <vector>

namespace {
// Must match the name the log saver itself forms: on 2 January 2026 that is log-20260102.txt.
QString todaysFile(const QString& folder)
{
    return folder + "/log-" + QDate::currentDate().toString("yyyyMMdd") + ".txt";
}

// A file that ends with a line break splits into one empty entry too many, which is dropped so
// that the size equals the number of lines. An unreadable file gives an empty list, so callers
// assert the size before they index.
QStringList linesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

class LogSaver : public ::testing::Test {
protected:
    // The message handler belongs to the whole process; nullptr brings back Qt's own for the tests
    // that follow.
    void TearDown() override { qInstallMessageHandler(nullptr); }
};
}

TEST_F(LogSaver, PrunesTheOldestFilesByNameAndKeepsTen)
{
    const QString folder = testenv::freshDir("logs-prune");
    QStringList names;
    for (int day = 1; day <= 11; ++day)
        names << QString("log-202601%1.txt").arg(day, 2, 10, QChar('0'));
    // Makes twelve files with the eleven dated ones, so keeping ten removes two: this one and the
    // log of 1 January.
    names << "Zother"; // every file counts, log or not; upper case sorts before lower case
    for (const QString& n : names) {
        QFile f(folder + "/" + n);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    logsaver_install_msghandler(folder, 10);
    QStringList left = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left.size(), 10);
    EXPECT_FALSE(left.contains("Zother"));
    EXPECT_FALSE(left.contains("log-20260101.txt"));
    EXPECT_TRUE(left.contains("log-20260102.txt"));
}

TEST_F(LogSaver, WritesOneLinePerMessageInTheFormOfItsKind)
{
    // The last folder does not exist yet, so the log saver has to create it.
    const QString folder = testenv::freshDir("logs-format") + "/qlogs-not-yet-made";
    logsaver_install_msghandler(folder, 10);
    qDebug("plain %d", 1);
    qWarning() << "warned";
    qCritical("critical \xc3\xa9");
    qInfo("informed");

    const QStringList lines = linesOf(todaysFile(folder));
    ASSERT_EQ(lines.size(), 4);
    const QString time = "\\d\\d:\\d\\d:\\d\\d";
    // Info messages carry only the time, without a kind letter.
    const QString expected[] = {"^\\(D " + time + "\\) plain 1$", "^\\(W " + time + "\\) warned$",
                                "^\\(C " + time + "\\) critical \u00e9$", "^\\(" + time + "\\) informed$"};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(QRegularExpression(expected[i]).match(lines[i]).hasMatch()) << lines[i].toStdString();
}

TEST_F(LogSaver, LinesFromManyThreadsStayWhole)
{
    const QString folder = testenv::freshDir("logs-threads");
    logsaver_install_msghandler(folder, 10);
    constexpr int kThreads = 8, kLines = 200;
    std::vector<QThread*> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(QThread::create([t] {
            for (int i = 0; i < kLines; ++i)
                qWarning("thread %d line %d %s", t, i, QByteArray(100, 'x').constData());
        }));
        threads.back()->start();
    }
    // Waiting comes first because a QThread must not be destroyed while it runs, and because the
    // file is complete only when all threads are done.
    for (QThread* t : threads) {
        t->wait();
        delete t;
    }
    const QStringList lines = linesOf(todaysFile(folder));
    ASSERT_EQ(lines.size(), kThreads * kLines);
    // Anchored at both ends with exactly 100 x, so a line cut short or mixed with another one
    // fails.
    const QRegularExpression whole("^\\(W \\d\\d:\\d\\d:\\d\\d\\) thread \\d line \\d+ x{100}$");
    for (const QString& l : lines)
        ASSERT_TRUE(whole.match(l).hasMatch()) << l.toStdString();
}

TEST_F(LogSaver, FatalMessageReachesTheFileThenAborts)
{
    // The folder is made outside the death statement and the handler installed inside it, so only
    // the dying child logs, and the parent can read what it left behind.
    const QString folder = testenv::freshDir("logs-fatal");
    EXPECT_DEATH(
        {
            logsaver_install_msghandler(folder, 10);
            qFatal("the end");
        },
        "");
    const QStringList lines = linesOf(todaysFile(folder));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("(F ") && lines[0].endsWith(") the end"));
}

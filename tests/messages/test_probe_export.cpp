// larkspindle-probe export: all four formats on a fixture database of each schema, with the
// exit status the benchmark relies on (0 success, 1 error, 2 bad arguments), the job's final
// message and its "ms=" figure; an HTML export brings the folders that lie beside the probe.
#include "MsgDbFixture.h"
#include "ProbeRun.h"
#include "QStringPrint.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace msgfixture;

namespace {
using probetest::ProbeRun;

// Runs the built probe as a separate process, so the tests see just what a caller sees: exit
// status, standard output and standard error.
ProbeRun probe(const QStringList& arguments)
{
    return probetest::run(QStringLiteral(LARK_PROBE), arguments);
}

// The anchor at the start allows no output before the final message. The first group captures the
// number of messages; the time is only checked to be a number, since it changes from run to run.
const QRegularExpression kFinished(QStringLiteral("^Successfully exported (\\d+) SMS.\nms=\\d+\n$"));
}

TEST(ProbeExport, WritesEveryFormatOfEitherSchema)
{
    const QDir dir(testenv::freshDir("probe-export"));
    const QString ios6 = dir.absoluteFilePath("ios6.db"), ios5 = dir.absoluteFilePath("ios5.db");
    sqlite(ios6, fixtureSql("ios6_newer.sql"));
    sqlite(ios5, fixtureSql("ios5.sql"));
    const QString probeDir = QFileInfo(QStringLiteral(LARK_PROBE)).absolutePath();
    // The folders beside the probe are the reference for what an HTML export must bring along.
    const QStringList bubble = testenv::entries(probeDir + "/bubble"), emoji = testenv::entries(probeDir + "/emoji");
    // An empty list would also match an output folder that is missing or empty, and the
    // comparisons below would prove nothing.
    ASSERT_FALSE(bubble.isEmpty());
    ASSERT_FALSE(emoji.isEmpty());

    const struct {
        const char* db;
        const char* format;
        int messages;
    } cases[] = {
        {"ios6.db", "txt", 3},
        {"ios6.db", "csv", 3},
        {"ios6.db", "html", 3},
        {"ios6.db", "pdf", 3},
        {"ios5.db", "html", 15},
        {"ios5.db", "csv", 15},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.db) + "." + c.format;
        // The same path serves as a file for txt and csv and as a folder for html and pdf, which
        // hold several pages.
        const QString out = dir.absoluteFilePath(name);
        const ProbeRun run = probe({"export", dir.absoluteFilePath(c.db), "--format", c.format, out, "--country", "DE"});
        ASSERT_EQ(run.status, 0) << name.toStdString() << run.out.toStdString() << run.err.toStdString();
        const auto match = kFinished.match(run.out);
        // The captured count exists only after a match, so a mismatch ends the test here.
        ASSERT_TRUE(match.hasMatch()) << run.out.toStdString();
        EXPECT_EQ(match.captured(1).toInt(), c.messages) << name.toStdString();
        // The job's progress, as its dialog would have shown it, ends at the last message.
        EXPECT_TRUE(run.err.endsWith(QStringLiteral("SMS: %1/%1\n").arg(c.messages))) << run.err.toStdString();
        if (QLatin1String(c.format) == QLatin1String("txt") || QLatin1String(c.format) == QLatin1String("csv")) {
            EXPECT_TRUE(QFileInfo(out).isFile()) << name.toStdString();
            EXPECT_GT(QFileInfo(out).size(), 0) << name.toStdString();
            // The single-file formats are finished; the rest of the loop treats the output as a
            // folder.
            continue;
        }
        QStringList pages = QDir(out).entryList({QStringLiteral("*.") + c.format}, QDir::Files);
        EXPECT_GE(pages.size(), 2) << name.toStdString();
        if (QLatin1String(c.format) == QLatin1String("html")) {
            // The bubble folder arrives under another name, files, while emoji keeps its own.
            EXPECT_EQ(testenv::entries(out + "/files"), bubble);
            EXPECT_EQ(testenv::entries(out + "/emoji"), emoji);
        }
    }
    // The loop only asks for at least two pages; here the exact names are fixed for the iOS 6
    // fixture. QDir lists by name, so the one with the plus sign comes first.
    EXPECT_EQ(QDir(dir.absoluteFilePath("ios6.db.html")).entryList({"*.html"}, QDir::Files),
        QStringList({"+4915112345678.html", "chat200.html"}));
    EXPECT_EQ(QDir(dir.absoluteFilePath("ios6.db.pdf")).entryList({"*.pdf"}, QDir::Files),
        QStringList({"+4915112345678.pdf", "chat200.pdf"}));

    // Message 1 is dated 2050, message 2 in 2004: ascending 2 comes first, with --desc 1.
    const QString asc = QString::fromUtf8(fileBytes(dir.absoluteFilePath("ios6.db.html/+4915112345678.html")));
    // A missing text gives -1, which is less than any position found, so the comparison on the
    // next line would pass without this check.
    EXPECT_GE(asc.indexOf("name=\"sms2\""), 0);
    EXPECT_LT(asc.indexOf("name=\"sms2\""), asc.indexOf("name=\"sms1\""));
    const QString desc = dir.absoluteFilePath("desc");
    // The same database is exported again with only the order changed, into a folder of its own so
    // that the ascending pages are not overwritten.
    ASSERT_EQ(probe({"export", ios6, "--format", "html", desc, "--desc"}).status, 0);
    const QString page = QString::fromUtf8(fileBytes(desc + "/+4915112345678.html"));
    EXPECT_GE(page.indexOf("name=\"sms1\""), 0);
    EXPECT_LT(page.indexOf("name=\"sms1\""), page.indexOf("name=\"sms2\""));
}

TEST(ProbeExport, ErrorsAndBadArgumentsHaveTheirStatus)
{
    const QDir dir(testenv::freshDir("probe-export-bad"));
    const QString db = dir.absoluteFilePath("sms.db");
    sqlite(db, fixtureSql("ios6_newer.sql"));

    // The writer cannot open a file in a missing folder: the error box's text and status 1.
    const ProbeRun missing = probe({"export", db, "--format", "txt", dir.absoluteFilePath("no/such/out.txt")});
    EXPECT_EQ(missing.status, 1) << missing.out.toStdString();
    EXPECT_FALSE(missing.out.startsWith("Successfully")) << missing.out.toStdString();
    // The export must not create the missing folders on its own.
    EXPECT_FALSE(QFileInfo::exists(dir.absoluteFilePath("no")));
    // A database that is not there.
    EXPECT_EQ(probe({"export", dir.absoluteFilePath("none.db"), "--format", "csv", dir.absoluteFilePath("x.csv")}).status, 1);

    // In turn: no format, an unknown format, no output path, two output paths and an unknown
    // option. All are bad arguments and give 2, as opposed to the 1 of a job that was started and
    // failed.
    for (const QStringList& arguments : {QStringList{"export", db, dir.absoluteFilePath("x.txt")},
             QStringList{"export", db, "--format", "doc", dir.absoluteFilePath("x.doc")},
             QStringList{"export", db, "--format", "txt"}, QStringList{"export", db, "--format", "txt", "a", "b"},
             QStringList{"export", db, "--format", "txt", dir.absoluteFilePath("x.txt"), "--bogus"}})
        EXPECT_EQ(probe(arguments).status, 2) << arguments.join(' ').toStdString();
    // Neither the failed exports nor the rejected calls may leave an output file or a database
    // side file in this folder.
    EXPECT_EQ(testenv::entries(dir.path()), QStringList({"sms.db"}));
}

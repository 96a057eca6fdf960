// The iTunes folder copy job behind a real progress dialog: what lands in "larkspindle_itunes"
// of the home folder, what is left out or left alone (hidden entries, links on either side,
// files already there), what `clean` removes, and that the completion marker appears only after
// a copy that succeeded.
#include "CopyUWPItunesThread.h"
#include "JobTestSupport.h"
#include "MessageBoxRecorder.h"
#include "ProgressForm.h"
#include "TestEnv.h"
#include "catalogue.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Name of the empty file that marks a finished copy, placed directly in the copy's folder. It has
// to equal the name the job uses, since tests both look for it and plant it themselves.
const QString kMarker = QStringLiteral("__CopyUWPItunesThread");

// Makes missing parent folders and replaces old contents; empty bytes give an empty file, which is
// how a marker is planted. A failed ASSERT ends this helper but not the calling test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A file that can't be opened gives a text of its own, so a comparison can tell it from an empty
// file.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct JobRun {
    // Neither of the dialog's own results, Accepted (1) and Rejected (0), so a value that was
    // never set can't pass for one.
    int result = -1;
    bool cancelled = false;
    QList<ShownBox> boxes;
    QList<jobtest::FormState> states;
    QStringList texts;
};

// Clears the copies folder under the home path before each test, so the tests must run with a home
// whose larkspindle_itunes may be lost. The source and the "outside" folder are kept apart, so a
// link followed by mistake shows up as a change in the latter.
class CopyUWPItunesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Held in a member for the length of the test, since a QTranslator is taken out of the
        // application when it is destroyed.
        catalogue = g_installCatalogue();
        // Links made by a test are removed, not followed.
        QDir(copies).removeRecursively();
        src = testenv::freshDir("itunes-src");
        outside = testenv::freshDir("itunes-outside");
        // The one file in this folder: tests compare its entries with "secret.txt" alone, so
        // anything written or deleted through a link shows.
        writeFile(outside + "/secret.txt", "outside");
    }

    // Runs one job to its end and copies out what was seen before the helpers go away. The
    // recorder and the watcher exist before the job starts, so nothing early is missed, and the
    // job starts before exec(), which blocks until the dialog closes.
    static JobRun run(const QString& source, bool clean)
    {
        MessageBoxRecorder boxes;
        jobtest::ProgressWatcher watcher;
        ProgressForm form{QString()};
        // Declared after the form it refers to, so it is destroyed before it.
        CopyUWPItunesThread job(source, clean, form);
        job.start();
        JobRun r;
        r.result = form.exec();
        // The dialog can close while the thread is still finishing. Waiting here keeps the form
        // alive for it and makes the files on disk final before a test looks at them.
        job.wait();
        r.cancelled = form.cancelled;
        r.boxes = boxes.shown;
        r.states = watcher.states;
        r.texts = watcher.texts();
        return r;
    }

    // Finds the copy's folder by the job's own naming rule, so any spelling of a source that leads
    // to the same folder gives the same answer.
    static bool marked(const QString& source)
    {
        return CopyUWPItunesThread::isUWPItunesCopied(CopyUWPItunesThread::uwpItunesSaveDir(source));
    }

    // Success means an accepted dialog, no message box and the 99% status seen at some point. It
    // says nothing about files: a run that copied nothing passes as well, so each test checks the
    // folders itself.
    static void expectSucceeded(const JobRun& r)
    {
        EXPECT_EQ(r.result, QDialog::Accepted);
        EXPECT_FALSE(r.cancelled);
        EXPECT_TRUE(r.boxes.isEmpty()) << (r.boxes.isEmpty() ? "" : r.boxes[0].text.toStdString());
        EXPECT_TRUE(r.states.contains(jobtest::FormState{"Initiating iTunes...", 99, "Progress:99%", true}));
    }

    const QString copies = QDir::homePath() + "/larkspindle_itunes";
    QString src;
    QString outside;
    std::unique_ptr<QTranslator> catalogue;
};
}

TEST_F(CopyUWPItunesTest, SavesBelowTheSourcesCleanedName)
{
    // The name is the last part after cleaning. A trailing slash would otherwise give an empty
    // name, and "Backup/./" a dot. The paths need not exist.
    struct Case {
        QString source, dir;
    } cases[] = {
        {"/data/Apple Computer/MobileSync", copies + "/MobileSync"},
        {"/data/Apple Computer/MobileSync/", copies + "/MobileSync"},
        {"/data/MobileSync//Backup/./", copies + "/Backup"},
        {"relative/Info.plist", copies + "/Info.plist"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CopyUWPItunesThread::uwpItunesSaveDir(c.source).absolutePath(), c.dir) << c.source.toStdString();
}

TEST_F(CopyUWPItunesTest, CopiesVisibleFilesKeepsExistingOnesAndDoesNotFollowFolderLinks)
{
    const QString source = src + "/iTunes";
    writeFile(source + "/a.txt", "a");
    writeFile(source + "/sub/b.txt", "b");
    writeFile(source + "/.hidden", "h");
    writeFile(source + "/.hiddendir/x.txt", "x");
    ASSERT_TRUE(QFile::link(outside, source + "/sub/out"));
    // Differs from the source's "a", so the check further down can tell a kept file from one
    // copied again.
    writeFile(copies + "/iTunes/a.txt", "already there");
    // Files in the target don't count as a finished copy; the marker decides.
    ASSERT_FALSE(marked(source));

    const JobRun r = run(source, false);
    expectSucceeded(r);
    // The status comes before the first file.
    const int initiated = r.states.indexOf(jobtest::FormState{"Initiating iTunes...", 99, "Progress:99%", true});
    // Before that state the form may show progress or nothing at all; any other text would be a
    // file name shown too early.
    for (int i = 0; i < initiated; ++i)
        EXPECT_TRUE(r.states[i].text.startsWith("Progress:") || r.states[i].text.isEmpty()) << r.states[i];
    // Each file by its name as it is reached, the kept one too; nothing hidden, nothing behind
    // the link.
    QStringList files = r.texts.mid(r.texts.indexOf("Progress:99%") + 1);
    // The order in which a folder yields its files is not fixed, so the names are compared sorted.
    files.sort();
    EXPECT_EQ(files, QStringList({"a.txt", "b.txt"}));

    EXPECT_EQ(readFile(copies + "/iTunes/a.txt"), QByteArray("already there"));
    EXPECT_EQ(readFile(copies + "/iTunes/sub/b.txt"), QByteArray("b"));
    EXPECT_EQ(testenv::entries(copies), QStringList({"iTunes"}));
    // Entries come sorted by character code: the marker's underscore stands before "a" here but
    // after the capital of "Info.plist" in a later test.
    EXPECT_EQ(testenv::entries(copies + "/iTunes"), QStringList({kMarker, "a.txt", "sub"}));
    EXPECT_EQ(testenv::entries(copies + "/iTunes/sub"), QStringList({"b.txt"}));
    EXPECT_EQ(QFileInfo(copies + "/iTunes/" + kMarker).size(), 0);
    EXPECT_TRUE(marked(source));
    EXPECT_EQ(testenv::entries(outside), QStringList({"secret.txt"}));
}

TEST_F(CopyUWPItunesTest, WritesNothingThroughALinkInTheTarget)
{
    // Inside a copy: a folder and a file whose places hold links leading outside.
    const QString source = src + "/iTunes";
    writeFile(source + "/sub/b.txt", "b");
    writeFile(source + "/c.txt", "c");
    QDir().mkpath(copies + "/iTunes");
    // The source has a real folder "sub", so copying through this link would create b.txt in the
    // outside folder.
    ASSERT_TRUE(QFile::link(outside, copies + "/iTunes/sub"));
    // The target of this link doesn't exist. A plain exists() check follows links and would call
    // the place free, and a write would then create c.txt outside.
    ASSERT_TRUE(QFile::link(outside + "/c.txt", copies + "/iTunes/c.txt"));
    // Entries skipped because of a link are no error: the run succeeds although neither file was
    // copied.
    expectSucceeded(run(source, false));
    EXPECT_EQ(testenv::entries(outside), QStringList({"secret.txt"}));
    EXPECT_TRUE(QFileInfo(copies + "/iTunes/sub").isSymLink());
    EXPECT_TRUE(QFileInfo(copies + "/iTunes/c.txt").isSymLink());

    // The copy's own folder a link: neither the files nor the marker go through it.
    const QString linked = src + "/Linked";
    writeFile(linked + "/d.txt", "d");
    ASSERT_TRUE(QFile::link(outside, copies + "/Linked"));
    expectSucceeded(run(linked, false));
    EXPECT_EQ(testenv::entries(outside), QStringList({"secret.txt"}));
    // The run succeeded, but with a link in place of the copy's folder the source still counts as
    // not copied.
    EXPECT_FALSE(marked(linked));
}

TEST_F(CopyUWPItunesTest, ALinkAsTheSourceIsNotFollowed)
{
    const QString source = src + "/Link";
    ASSERT_TRUE(QFile::link(outside, source));
    expectSucceeded(run(source, false));
    // Not even an empty "Link" folder is made for a source that is skipped.
    EXPECT_EQ(testenv::entries(copies), QStringList());
    EXPECT_FALSE(marked(source));
}

TEST_F(CopyUWPItunesTest, ATrailingSlashCopiesIntoTheSourcesName)
{
    const QString source = src + "/Backup";
    writeFile(source + "/Info.plist", "plist");
    expectSucceeded(run(source + "/", false));
    EXPECT_EQ(testenv::entries(copies), QStringList({"Backup"}));
    EXPECT_EQ(testenv::entries(copies + "/Backup"), QStringList({"Info.plist", kMarker}));
    // Asked with and without the slash, since both spellings must find the one marker in "Backup".
    EXPECT_TRUE(marked(source + "/"));
    EXPECT_TRUE(marked(source));
}

TEST_F(CopyUWPItunesTest, ASingleFileIsCopiedWithoutAMarker)
{
    const QString source = src + "/Info.plist";
    writeFile(source, "plist");
    const JobRun r = run(source, false);
    expectSucceeded(r);
    EXPECT_TRUE(r.texts.contains("Info.plist"));
    EXPECT_EQ(testenv::entries(copies), QStringList({"Info.plist"}));
    EXPECT_EQ(readFile(copies + "/Info.plist"), QByteArray("plist"));
    // The copy is itself a file, with no folder to hold a marker, so a single file never counts as
    // copied even after a good run.
    EXPECT_FALSE(marked(source));
}

TEST_F(CopyUWPItunesTest, AMissingSourceSucceedsWithNothingCopiedAndNoMarker)
{
    // A folder of that name from elsewhere is not marked either.
    QDir().mkpath(copies + "/Gone");
    // A missing source is a success for the dialog, so it is the missing marker that tells this
    // run from a real copy.
    expectSucceeded(run(src + "/Gone", false));
    EXPECT_EQ(testenv::entries(copies), QStringList({"Gone"}));
    EXPECT_EQ(testenv::entries(copies + "/Gone"), QStringList());
    EXPECT_FALSE(marked(src + "/Gone"));
}

TEST_F(CopyUWPItunesTest, CleanRemovesEveryCopyButHiddenEntriesAndWhatLinksLeadTo)
{
    const QString source = src + "/iTunes";
    writeFile(source + "/a.txt", "new");
    // A run without clean would keep this file, so finding "new" at the end shows that the removal
    // comes before the copying.
    writeFile(copies + "/iTunes/a.txt", "old");
    writeFile(copies + "/iTunes/" + kMarker, "");
    writeFile(copies + "/Other/file.txt", "other");
    writeFile(copies + "/Other/" + kMarker, "");
    writeFile(copies + "/Other/.hid", "stays");
    writeFile(copies + "/.keep", "stays");
    // The link itself must go, while the folder behind it keeps its file.
    ASSERT_TRUE(QFile::link(outside, copies + "/out"));

    expectSucceeded(run(source, true));
    EXPECT_EQ(readFile(copies + "/iTunes/a.txt"), QByteArray("new"));
    EXPECT_TRUE(marked(source));
    // "Other" survives just because .hid still sits in it; "out" is gone, and "iTunes" was made
    // anew by the copy.
    EXPECT_EQ(testenv::entries(copies), QStringList({".keep", "Other", "iTunes"}));
    EXPECT_EQ(testenv::entries(copies + "/Other"), QStringList({".hid"}));
    // Its marker went with the visible files, so it no longer counts as copied. The source
    // src/Other doesn't exist; its last name is enough to find the folder.
    EXPECT_FALSE(marked(src + "/Other"));
    EXPECT_EQ(testenv::entries(outside), QStringList({"secret.txt"}));
}

TEST_F(CopyUWPItunesTest, AFailedCopyShowsTheErrorKeepsNoMarkerAndTheNextRunMarks)
{
    const QString source = src + "/iTunes";
    // A name that is markup, to see the file's error enter the box as text.
    writeFile(source + "/sub/b<i>&.txt", "b");
    // A file where the copy's sub-folder must go: nothing can be created in it.
    writeFile(copies + "/iTunes/sub", "in the way");

    const JobRun failed = run(source, false);
    EXPECT_EQ(failed.result, QDialog::Rejected);
    EXPECT_TRUE(failed.cancelled);
    // ASSERT and not EXPECT, because the lines below read the first box.
    ASSERT_EQ(failed.boxes.size(), 1);
    EXPECT_EQ(failed.boxes[0].icon, QMessageBox::Critical);
    const QString shown = failed.boxes[0].text;
    EXPECT_TRUE(shown.contains("Can not copy iTunes files. ")) << shown.toStdString();
    // The file's path must arrive escaped, or the "i" in its name would act as markup and vanish
    // from the text shown.
    EXPECT_TRUE(shown.contains("/larkspindle_itunes/iTunes/sub/b&lt;i&gt;&amp;.txt")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("<i>")) << shown.toStdString();
    EXPECT_FALSE(marked(source));
    EXPECT_EQ(testenv::entries(copies + "/iTunes"), QStringList({"sub"}));

    // With the obstacle gone, a plain run without clean is enough to complete the copy and set the
    // marker.
    QFile::remove(copies + "/iTunes/sub");
    expectSucceeded(run(source, false));
    EXPECT_EQ(readFile(copies + "/iTunes/sub/b<i>&.txt"), QByteArray("b"));
    EXPECT_TRUE(marked(source));
}

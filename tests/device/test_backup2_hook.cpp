// The default file operations of the backup hook on a real folder, one table of cases: each
// starts from a small tree, runs one operation with the phone's names, and compares result,
// error text and the whole tree afterwards (a sentinel folder beside the root must stay as it
// was, whatever the names say).
#include "Backup2ToolHook.h"

#include "QtPrint.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>

#include <functional>

namespace {
// Makes the parent folders first, since QFile does not create them, then opens with WriteOnly,
// which empties a file already there. The ASSERT leaves just this helper: a failed open marks the
// test as failed, but the caller goes on.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every entry below the folder, hidden ones and links too: "dir/", "file=contents", "link->target".
QStringList tree(const QString& folder)
{
    QStringList lines;
    // Without the FollowSymlinks flag the iterator reports a link but does not go below it, so a
    // link cycle such as U/cd/loop ends and the contents of a linked folder stay out of the list.
    // The System flag is what brings in links whose target is missing.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Names relative to the folder keep the expected lists free of the place where the test
        // folder lies.
        const QString name = QDir(folder).relativeFilePath(info.absoluteFilePath());
        // Asked before isDir(), which follows links and would record a link to a folder as "dir/".
        // Just the last part of the target is kept, so a link to the sentinel reads
        // "U/out->sentinel" wherever the test runs.
        if (info.isSymLink())
            lines << name + "->" + info.symLinkTarget().section('/', -1);
        else if (info.isDir())
            lines << name + "/";
        else {
            QFile file(info.absoluteFilePath());
            file.open(QIODevice::ReadOnly);
            lines << name + "=" + QString::fromUtf8(file.readAll());
        }
    }
    // The iterator promises no order, so the lines are sorted before they are compared with a
    // row's list.
    lines.sort();
    return lines;
}

// One row of the table. setUp fills the root, run makes one call on the hook and returns its
// result, and the other fields are what must hold afterwards. The error text is compared on
// success too, where it has to be empty.
struct Case {
    const char* what;
    std::function<void(const QString& root)> setUp;
    std::function<int(Backup2ToolHook& hook, const QDir& root, QString& error)> run;
    int result;
    const char* error;
    // Compared with tree(root) as a whole and in order, so it must hold each remaining entry,
    // untouched ones included, sorted the way tree() sorts.
    QStringList after;
};
}

TEST(Backup2ToolHook, DefaultOperationsAsTheTableSays)
{
    // U/ab holds a hidden file beside a visible one and U/cd just a visible one: rows that remove
    // or replace a folder end differently for the two, since hidden entries are kept.
    const auto base = [](const QString& root) {
        put(root + "/U/ab/file1", "one");
        put(root + "/U/ab/.hidden", "h");
        put(root + "/U/cd/file2", "two");
        QDir().mkpath(root + "/U/empty");
    };
    // Must match what base writes and stand in sorted order ('.' comes before 'f'), because rows
    // that change nothing use it as it is. A change to base needs the same change here.
    const QStringList baseTree = {"U/", "U/ab/", "U/ab/.hidden=h", "U/ab/file1=one", "U/cd/", "U/cd/file2=two",
        "U/empty/"};
    // Builds a row's expected tree from baseTree. A changed file needs both lists: for new
    // contents in file1, "U/ab/file1=one" goes into without and "U/ab/file1=two" into extra. The
    // final sort puts the added lines where tree() would list them.
    const auto with = [&](QStringList extra, const QStringList& without = {}) {
        QStringList lines = baseTree;
        for (const QString& gone : without)
            lines.removeAll(gone);
        lines += extra;
        lines.sort();
        return lines;
    };
    // Rows differ in how a refusal is reported. Moves and copies with a name leading outside
    // return an error and "invalid path", while removeFile and mkdir return 0 with no text and
    // leave the tree alone. A missing source or name also counts as success.
    const QList<Case> cases = {
        {"move a missing source", base, [](auto& h, auto& r, auto& e) { return h.moveFile(r, "U/none", "U/cd/file2", e); },
            0, "", baseTree},
        {"move onto a folder removes its tree first", base,
            [](auto& h, auto& r, auto& e) { return h.moveFile(r, "U/ab/file1", "U/cd", e); }, 0, "",
            with({"U/cd=one"}, {"U/ab/file1=one", "U/cd/", "U/cd/file2=two"})},
        {"move onto a folder holding a hidden entry: removed but for it, then the rename fails", base,
            [](auto& h, auto& r, auto& e) { return h.moveFile(r, "U/cd/file2", "U/ab", e); }, QFileDevice::RenameError,
            "Destination file exists", with({}, {"U/ab/file1=one"})},
        {"move into new folders", base,
            [](auto& h, auto& r, auto& e) { return h.moveFile(r, "U/cd/file2", "U/x/y/z", e); }, 0, "",
            with({"U/x/", "U/x/y/", "U/x/y/z=two"}, {"U/cd/file2=two"})},
        {"move replaces a file", base,
            [](auto& h, auto& r, auto& e) { return h.moveFile(r, "U/cd/file2", "U/ab/file1", e); }, 0, "",
            with({"U/ab/file1=two"}, {"U/cd/file2=two", "U/ab/file1=one"})},
        {"move out of the root", base,
            [](auto& h, auto& r, auto& e) { return h.moveFile(r, "U/cd/file2", "../sentinel/stolen", e); },
            QFileDevice::RenameError, "invalid path", baseTree},
        {"move from an absolute path", base,
            [](auto& h, auto& r, auto& e) { return h.moveFile(r, r.absolutePath() + "/../sentinel/keep", "U/k", e); },
            QFileDevice::RenameError, "invalid path", baseTree},
        {"remove a missing name", base, [](auto& h, auto& r, auto& e) { return h.removeFile(r, "U/none", e); }, 0, "",
            baseTree},
        {"remove a folder keeps hidden entries and the folder holding them", base,
            [](auto& h, auto& r, auto& e) { return h.removeFile(r, "U/ab", e); }, 0, "", with({}, {"U/ab/file1=one"})},
        {"remove a folder tree", base, [](auto& h, auto& r, auto& e) { return h.removeFile(r, "U/cd", e); }, 0, "",
            with({}, {"U/cd/", "U/cd/file2=two"})},
        {"remove with a traversal name", base,
            [](auto& h, auto& r, auto& e) { return h.removeFile(r, "U/../../sentinel", e); }, 0, "", baseTree},
        {"copy a file onto a folder", base,
            [](auto& h, auto& r, auto& e) { return h.copyFile(r, "U/cd/file2", "U/ab", e); }, QFileDevice::CopyError,
            "Destination is a folder.", baseTree},
        {"copy a folder onto a file", base,
            [](auto& h, auto& r, auto& e) { return h.copyFile(r, "U/cd", "U/ab/file1", e); }, QFileDevice::CopyError,
            "Destination is a file.", baseTree},
        {"copy a missing source", base, [](auto& h, auto& r, auto& e) { return h.copyFile(r, "U/none", "U/new", e); },
            0, "", baseTree},
        {"copy a file onto a file replaces it", base,
            [](auto& h, auto& r, auto& e) { return h.copyFile(r, "U/cd/file2", "U/ab/file1", e); }, 0, "",
            with({"U/ab/file1=two"}, {"U/ab/file1=one"})},
        {"copy a folder, hidden entries left out", base,
            [](auto& h, auto& r, auto& e) { return h.copyFile(r, "U/ab", "U/n/ab", e); }, 0, "",
            with({"U/n/", "U/n/ab/", "U/n/ab/file1=one"})},
        {"copy a folder into itself", base,
            [](auto& h, auto& r, auto& e) { return h.copyFile(r, "U/ab", "U/ab/deeper", e); }, QFileDevice::CopyError,
            "Destination is inside the source.", baseTree},
        {"copy out of the root", base,
            [](auto& h, auto& r, auto& e) { return h.copyFile(r, "U/cd/file2", "/tmp/../x", e); },
            QFileDevice::CopyError, "invalid path", baseTree},
        {"copy a link to a folder outside never reads it",
            [&](const QString& root) {
                // Comes first because the link needs its parent folder U to exist.
                base(root);
                // The target is written with root in front, so it is absolute and leads to the
                // sentinel folder. A copy that followed it would leave U/copied with "keep"
                // inside; the row expects no U/copied at all.
                QFile::link(root + "/../sentinel", root + "/U/out");
            },
            [](auto& h, auto& r, auto& e) { return h.copyFile(r, "U/out", "U/copied", e); }, 0, "",
            with({"U/out->sentinel"})},
        {"copy a folder holding a link cycle",
            [&](const QString& root) {
                base(root);
                // The link leads back to the folder that holds it, so a copy that followed it
                // would descend through loop/loop/... without end. The expected U/cd2 holds file2
                // alone: the link is not made again in the copy.
                QFile::link(root + "/U/cd", root + "/U/cd/loop");
            },
            [](auto& h, auto& r, auto& e) { return h.copyFile(r, "U/cd", "U/cd2", e); }, 0, "",
            with({"U/cd/loop->cd", "U/cd2/", "U/cd2/file2=two"})},
        {"a file through a linked folder is refused",
            [&](const QString& root) {
                base(root);
                // The name U/out/stolen has no ".." and looks as if it were inside the root, but
                // the link on the way leads to the sentinel. It must be refused with the same code
                // and text as a name with "..".
                QFile::link(root + "/../sentinel", root + "/U/out");
            },
            [](auto& h, auto& r, auto& e) { return h.moveFile(r, "U/cd/file2", "U/out/stolen", e); },
            QFileDevice::RenameError, "invalid path", with({"U/out->sentinel"})},
        {"mkdir of an existing file", base, [](auto& h, auto& r, auto& e) { return h.mkdir(r, "U/ab/file1", e); }, 0,
            "", baseTree},
        {"mkdir makes the chain", base, [](auto& h, auto& r, auto& e) { return h.mkdir(r, "U/p/q", e); }, 0, "",
            with({"U/p/", "U/p/q/"})},
        {"mkdir with a traversal name", base, [](auto& h, auto& r, auto& e) { return h.mkdir(r, "../sentinel/new", e); },
            0, "", baseTree},
        {"receive into new folders truncates nothing else", base,
            [](auto& h, auto& r, auto& e) {
                // The QFile is given its path here but is not opened; recvFileOpenWrite has to
                // create the missing folder U/ef and open it.
                QFile file(Backup2ToolHook::pathOf(r, "U/ef/new"));
                const int result = h.recvFileOpenWrite(r, "U/ef/new", file, e);
                // Nothing is flushed by hand: the QFile closes when the lambda returns, which is
                // before the loop reads the tree.
                file.write("data");
                return result;
            },
            0, "", with({"U/ef/", "U/ef/new=data"})},
        {"receive truncates an existing file", base,
            [](auto& h, auto& r, auto& e) {
                QFile file(Backup2ToolHook::pathOf(r, "U/ab/file1"));
                // No data is written after this call, so the empty "U/ab/file1=" in the expected
                // tree comes from the opening itself.
                const int result = h.recvFileOpenWrite(r, "U/ab/file1", file, e);
                // Adds 1000 when the file was left closed, so a result of 0 without an open file
                // still fails against the expected 0.
                return result + (file.isOpen() ? 0 : 1000);
            },
            0, "", with({"U/ab/file1="}, {"U/ab/file1=one"})},
        {"receive onto a link replaces the link, not its target",
            [&](const QString& root) {
                base(root);
                // Writing through this link would change the sentinel's "keep", which the last
                // check of the loop compares. The row also expects "U/ab/linked=new", the form
                // tree() gives a plain file and not a link.
                QFile::link(root + "/../sentinel/keep", root + "/U/ab/linked");
            },
            [](auto& h, auto& r, auto& e) {
                QFile file(Backup2ToolHook::pathOf(r, "U/ab/linked"));
                const int result = h.recvFileOpenWrite(r, "U/ab/linked", file, e);
                file.write("new");
                return result;
            },
            0, "", with({"U/ab/linked=new"})},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Adds the row's title to each failure below, since the checks share the same lines for
        // the whole table.
        SCOPED_TRACE(c.what);
        // Each row works in a numbered folder of its own, "hook-1" for the first, so no row sees
        // what another left behind.
        const QString top = testenv::freshDir(QStringLiteral("hook-%1").arg(++index));
        // The root lies one level down, so "../sentinel" from the root is a real folder that a
        // wrong operation could reach, yet still inside the test's own folder.
        const QString root = top + "/root";
        put(top + "/sentinel/keep", "sentinel");
        QDir().mkpath(root);
        c.setUp(root);
        Backup2ToolHook hook;
        QString error;
        // Has to run before the checks below, as it fills error and changes the tree. EXPECT lets
        // a failing row show each of its mismatches and the later rows still run.
        EXPECT_EQ(c.run(hook, QDir(root), error), c.result);
        EXPECT_EQ(error, QString::fromUtf8(c.error));
        EXPECT_EQ(tree(root), c.after);
        EXPECT_EQ(tree(top + "/sentinel"), QStringList{"keep=sentinel"});
    }
}

// Each item is flattened to "name type size", with type 1 for a file and 2 for a folder. The
// hidden file must not appear, and a name that may not be listed gives an empty list.
TEST(Backup2ToolHook, ListsFilesAndFoldersOnly)
{
    const QString root = testenv::freshDir("hook-list");
    put(root + "/U/a.txt", "12345");
    put(root + "/U/.hidden", "x");
    put(root + "/U/sub/inner", "");
    put(root + "/outside/secret", "s");
    QFile::link(root + "/outside", root + "/U/outlink");
    Backup2ToolHook hook;
    QStringList seen;
    // The size is compared for files and replaced by -1 for the rest, because the size of a folder
    // depends on the file system.
    for (const auto& item : hook.dirContents(QDir(root), "U"))
        seen << QStringLiteral("%1 %2 %3").arg(item.name).arg(item.type).arg(item.type == 1 ? item.size : -1);
    seen.sort();
    // The link to a folder shows as one (QFileInfo follows it for the type), but is never listed into.
    EXPECT_EQ(seen, (QStringList{"a.txt 1 5", "outlink 2 -1", "sub 2 -1"}));
    EXPECT_TRUE(hook.dirContents(QDir(root), "U/outlink").isEmpty());
    EXPECT_TRUE(hook.dirContents(QDir(root), "U/missing").isEmpty());
    // This would resolve to root/outside, which exists, holds a file and is still within the root.
    // The ".." alone is enough for an empty list, and so is the absolute form on the next line.
    EXPECT_TRUE(hook.dirContents(QDir(root), "U/../outside").isEmpty());
    EXPECT_TRUE(hook.dirContents(QDir(root), root + "/outside").isEmpty());
    // Cut at the NUL, the name would be plain "U" and list three entries; the empty list shows
    // that it is not shortened.
    EXPECT_TRUE(hook.dirContents(QDir(root), QString("U") + QChar(0)).isEmpty());
}

// A refused name gives an empty string. An accepted one gives the path below the root, whether or
// not the entry exists: U/real/x is never created.
TEST(Backup2ToolHook, PathOfRefusesWhatCouldLeaveTheRoot)
{
    const QString root = testenv::freshDir("hook-path");
    QDir().mkpath(root + "/U/real");
    QFile::link("/tmp", root + "/U/link");
    const QDir dir(root);
    EXPECT_EQ(Backup2ToolHook::pathOf(dir, "U/real/x"), root + "/U/real/x");
    // Empty and "." parts are dropped, so both spellings give the same path.
    EXPECT_EQ(Backup2ToolHook::pathOf(dir, "U//./real/x"), root + "/U/real/x");
    // A link as the last part is accepted, which lets an operation act on the link itself, as the
    // row that receives onto a link does. The same link as a folder on the way, "U/link/x" below,
    // is refused.
    EXPECT_EQ(Backup2ToolHook::pathOf(dir, "U/link"), root + "/U/link");
    // Besides the names that lead outside, "." and the empty name are refused, as they would mean
    // the root itself. The NUL is added as a QChar because a plain literal would end there when
    // turned into a QString.
    for (const QString& refused : {QString("U/link/x"), QString("/etc/passwd"), QString("U/../../x"), QString("."),
             QString(""), QString("U/a") + QChar(0) + "b"})
        EXPECT_TRUE(Backup2ToolHook::pathOf(dir, refused).isEmpty()) << refused.toStdString();
}

// The update check and the status-bar link of the real main window, offscreen, against a
// scripted web service on 127.0.0.1. The opener and the exit hook are replaced, so a download
// is recorded instead of launched and the process goes on; the two files of the data folder are
// read back as bytes.
#include "DataFolder.h"
#include "MessageBoxRecorder.h"
#include "ModalDriver.h"
#include "TestHttpServer.h"

#include "MainWindow.h"
#include "ProgressForm.h"
#include "UpdateCheck.h"
#include "data_path_util.h"
#include "platform.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QStatusBar>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace {
// Both names come from UpdateCheck itself, so the tests read and write the very files the window
// uses.
const QString kTimeFile = QString::fromLatin1(UpdateCheck::kCheckTimeFile);
const QString kAdvFile = QString::fromLatin1(UpdateCheck::kStatusLinkFile);
// Stands in place of the "<a" that opens an answer. It has no closing bracket, because the rest of
// the original tag follows, as in kStyled + " href=...>".
const QString kStyled = QStringLiteral("<a style=\"color:#FF8B00;text-decoration:none;\"");

// Runs the event loop by hand until the condition holds or the time is up, and returns whether it
// holds. The condition is tested before the first pass, so one that is already true costs no time.
bool processUntil(const std::function<bool()>& condition, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() alone does not carry out a deleteLater() made outside a running event
        // loop. Without this line a handled reply would stay a child of the window and answered()
        // would wait in vain.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Asked once more, so that a condition met during the last pass still counts after the
    // deadline.
    return condition();
}

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

QString dataPath(const QString& name)
{
    return g_dataSaveDir().absoluteFilePath(name);
}

// The file's bytes; nullopt when there is no such file.
std::optional<QByteArray> fileBytes(const QString& name)
{
    QFile file(dataPath(name));
    // A folder of that name counts as no file. An empty file gives an empty array, not nullopt, so
    // the two stay apart.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QByteArray oldTime()
{
    // Two days are 172800 seconds, well past the limit of a day, so a window that finds this time
    // asks again.
    return QByteArray::number(now() - 2 * 86400);
}

QString updateTarget()
{
    return QStringLiteral("/sms_check_update.php?pid=%1&ver=71&q=1").arg(AppSettings::productId());
}

QString advTarget()
{
    return QStringLiteral("/adv.php?pid=%1").arg(AppSettings::productId());
}

// A test first writes the time and link files and scripts the server's replies, then calls
// build(), as the window begins its check without being shown. What the window does is then read
// from the server's log, from `opened` and `exits`, and from the two files.
class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DataFolder::clear();
        DataFolder::isolateWindow();
        // The requests must reach the local server itself, whatever proxy the machine names.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        // Set before build(), so that the window's requests go to the scripted server.
        qputenv("LARKSPINDLE_WEB_HOST", server.hostAndPort());
        // Both hooks hold a pointer to this fixture, so TearDown has to take them out before the
        // fixture is gone.
        g_setPlatformOpener([this](const QString& what) { opened << what; });
        g_setPlatformExitHook([this] { ++exits; });
    }

    void TearDown() override
    {
        // The window goes first, while the replaced hooks are still in place, so nothing it does
        // on its way out can start a real program or end the tests.
        window.reset();
        g_setPlatformOpener({});
        g_setPlatformExitHook({});
        qunsetenv("LARKSPINDLE_WEB_HOST");
    }

    void build() { window = std::make_unique<MainWindow>(); }

    // Needs a window: call build() first. The label is found by its object name and is not checked
    // for null.
    QLabel& label() const { return *window->statusBar()->findChild<QLabel*>("linkLabel"); }

    // Until both requests have been answered and their replies handled.
    bool answered(int requests = 2)
    {
        // Both halves are needed. A request is in the log before its answer has been handled, and
        // before anything is sent there is no reply among the window's children either.
        return processUntil([&] { return server.log.size() >= requests && window->findChildren<QNetworkReply*>().isEmpty(); });
    }

    // Gives the window time to send what it would send.
    void settle(int ms = 500)
    {
        // The condition is never true, so the full time passes. That is the price of showing that
        // something does not happen.
        processUntil([] { return false; }, ms);
    }

    // Declared before the window, and so destroyed after it, since members go in reverse order.
    TestHttpServer server;
    MessageBoxRecorder boxes;
    QStringList opened;
    int exits = 0;
    std::unique_ptr<MainWindow> window;
};
}

// The clock is passed in, so the limits can be tested to the second. An age of 86400 seconds still
// skips the check and 86401 does not; a time 100 seconds ahead is not believed and the check is
// due.
TEST(UpdateGate, SkipsOnlyANonZeroTimeLessThanADayAndASecondOld)
{
    const qint64 t = 1800000000;
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 now;
        bool due;
    };
    // In the last row the length 8 is given because a plain literal would end at the zero byte.
    // Only "123" is read, which is 60 seconds before the clock's 183, so no check is due; with the
    // junk it would be no number and the check would be due.
    const QList<Case> cases = {
        {"absent", QByteArray(), t, true},
        {"zero", "0", t, true},
        {"not a number", "abc", t, true},
        {"exactly a day old", QByteArray::number(t - 86400), t, false},
        {"a second older", QByteArray::number(t - 86401), t, true},
        {"just now", QByteArray::number(t), t, false},
        {"in the future", QByteArray::number(t + 100), t, true},
        {"cut at the zero byte", QByteArray("123\0junk", 8), 123 + 60, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateCheck::isDue(c.bytes, c.now), c.due) << c.name;
}

// An empty result means that the answer is no link. Blanks and line ends around the address are
// dropped and the scheme may be in capitals, but https, a missing host and a blank inside the host
// are refused.
TEST(UpdateAnswers, OnlyAStrictHttpUrlIsADownloadLink)
{
    // The explicit 36 counts 21 characters of address, the zero byte and 14 of junk. Without it
    // the array would end at the zero and the row would test nothing.
    const QList<QPair<QByteArray, QString>> cases = {
        {"HTTP://127.0.0.1/x", "HTTP://127.0.0.1/x"},
        {" http://host.invalid/get?v=2 \r\n", "http://host.invalid/get?v=2"},
        {QByteArray("http://host.invalid/a\0 trailing junk", 36), "http://host.invalid/a"},
        {"http://", ""},
        {"http://bad host/", ""},
        {"https://host.invalid/", ""},
        {"ok", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateCheck::downloadLink(c.first), c.second) << c.first.constData();
}

// Only the first "<a" is replaced, in either case of letter; attributes, text and later anchors
// stay as sent. The answer must begin with the anchor: a leading blank, which a download link may
// have, gives an empty result here.
TEST(UpdateAnswers, OnlyAnAnchorIsRestyledAndTheRestStays)
{
    const QList<QPair<QByteArray, QString>> cases = {
        {"<a href=\"http://h/\">x</a>", "<a style=\"color:#FF8B00;text-decoration:none;\" href=\"http://h/\">x</a>"},
        {"<A HREF='y'>Grüße</A> <a>z</a>", "<a style=\"color:#FF8B00;text-decoration:none;\" HREF='y'>Grüße</A> <a>z</a>"},
        {QByteArray("<a>x\0<b>", 8), "<a style=\"color:#FF8B00;text-decoration:none;\">x"},
        {" <a>x</a>", ""},
        {"hello", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateCheck::styledStatusLink(c.first), c.second) << c.first.constData();
}

TEST_F(UpdateCheckTest, ARecentCheckSendsNothingAndShowsTheStoredLink)
{
    // A minute old, so within the day, and no request is due.
    DataFolder::writeFile(kTimeFile, QByteArray::number(now() - 60));
    DataFolder::writeFile(kAdvFile, "<a href=\"http://127.0.0.1/stored\">stored</a>");
    build();
    settle();
    EXPECT_TRUE(server.log.isEmpty()) << server.targets().join(' ').toStdString();
    // The stored text is shown as it is, without the colour being added. Styling belongs to a new
    // answer, not to the reading of the file.
    EXPECT_EQ(label().text(), "<a href=\"http://127.0.0.1/stored\">stored</a>");
}

TEST_F(UpdateCheckTest, AnOldCheckSendsBothRequests)
{
    DataFolder::writeFile(kTimeFile, oldTime());
    build();
    ASSERT_TRUE(answered());
    QStringList targets = server.targets();
    // The two requests may arrive in either order. Sorted, "/adv.php" comes before
    // "/sms_check_update.php", as in the expected list.
    targets.sort();
    EXPECT_EQ(targets, QStringList({advTarget(), updateTarget()}));
    for (const TestHttpServer::Request& request : server.log) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.headers.value("host"), server.hostAndPort());
    }
}

namespace {
// What must be true of the time file afterwards: not there, still the same bytes, or a new time
// taken during the test.
enum class TimeFile { Absent, Unchanged, Now };

// One answer of the update request, with the state before it and everything that must follow from
// it.
struct ReplyCase {
    const char* name;
    // False is a first run without a time file, where a link brings the forced box. True puts a
    // two-day-old time there, and the same link brings an offer that can be put off.
    bool storedTime;
    int status;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers;
    // The box that shows and the button pressed ("" for Escape); no box when empty.
    const char* box;
    const char* button;
    QStringList opened;
    int exits;
    TimeFile time;
};

class UpdateReplies : public UpdateCheckTest, public ::testing::WithParamInterface<ReplyCase> { };
}

TEST_P(UpdateReplies, OfferForceOrStoreTheTime)
{
    const ReplyCase& c = GetParam();
    // Kept in a variable because oldTime() follows the clock: a second call might give other
    // bytes, and the comparison for Unchanged would fail.
    const QByteArray stored = oldTime();
    if (c.storedTime)
        DataFolder::writeFile(kTimeFile, stored);
    // Scripted before build(), so the answer is ready when the request comes. The path is given
    // without the query that the request carries.
    server.reply("/sms_check_update.php", c.status, c.body, c.headers);
    // A followed redirect would land here and store the time.
    server.reply("/moved", 200, "ok");

    ModalDriver driver;
    // Copied at the moment the box appears, to prove that nothing was opened before the user had
    // answered.
    QStringList openedWhenBoxShown;
    if (*c.box) {
        // The box opens inside the event handling of answered() below, so what to do with it must
        // be arranged before the window is built.
        driver.expect(c.box, [&](QWidget& box) {
            openedWhenBoxShown = opened;
            if (*c.button)
                ModalDriver::press(box, c.button);
            else
                QTest::keyClick(&box, Qt::Key_Escape);
        });
    }
    // The window writes its time somewhere between `before` and `after`, so the stored number can
    // be checked without knowing the exact second.
    const qint64 before = now();
    build();
    // Shown only because the test asks afterwards whether the window is still visible.
    window->show();
    ASSERT_TRUE(answered());
    const qint64 after = now();

    EXPECT_EQ(driver.seen(), *c.box ? QStringList({c.box}) : QStringList());
    EXPECT_TRUE(openedWhenBoxShown.isEmpty());
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(exits, c.exits);
    // Only "Download now" closes the window before it ends the program.
    EXPECT_EQ(window->isVisible(), QByteArray(c.button) != "btnDownloadNow");
    EXPECT_FALSE(server.targets().contains("/moved"));
    // The update boxes are seen by the driver and not by this recorder, so the list stays empty
    // even in the rows that expect a box.
    EXPECT_TRUE(boxes.shown.isEmpty());

    const std::optional<QByteArray> time = fileBytes(kTimeFile);
    switch (c.time) {
    case TimeFile::Absent:
        EXPECT_FALSE(time.has_value());
        break;
    case TimeFile::Unchanged:
        // With no file, "absent" is compared and fails the test with a readable message.
        EXPECT_EQ(time.value_or("absent"), stored);
        break;
    case TimeFile::Now: {
        // Must stop the test here, since the lines below dereference the optional.
        ASSERT_TRUE(time.has_value());
        bool ok = false;
        const qint64 written = time->toLongLong(&ok);
        EXPECT_TRUE(ok && written >= before && written <= after) << time->constData();
        EXPECT_EQ(*time, QByteArray::number(written)); // digits only, no line end
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(UpdateCheck, UpdateReplies,
    ::testing::Values(
        ReplyCase{"FirstRunForcesTheDownload", false, 200, "HTTP://127.0.0.1/x", {}, "updateForcedBox", "",
            {"HTTP://127.0.0.1/x"}, 1, TimeFile::Absent},
        ReplyCase{"FirstRunDownloadButton", false, 200, "http://127.0.0.1/x", {}, "updateForcedBox", "btnDownload",
            {"http://127.0.0.1/x"}, 1, TimeFile::Absent},
        ReplyCase{"DownloadLaterStoresTheTime", true, 200, "http://127.0.0.1/x", {}, "updateOfferBox",
            "btnDownloadLater", {}, 0, TimeFile::Now},
        ReplyCase{"EscapeIsDownloadLater", true, 200, "http://127.0.0.1/x", {}, "updateOfferBox", "", {}, 0,
            TimeFile::Now},
        ReplyCase{"DownloadNowOpensClosesAndEnds", true, 200, "http://127.0.0.1/x", {}, "updateOfferBox",
            "btnDownloadNow", {"http://127.0.0.1/x"}, 1, TimeFile::Unchanged},
        ReplyCase{"OkStoresTheTime", true, 200, "ok", {}, "", "", {}, 0, TimeFile::Now},
        ReplyCase{"OkOnAFirstRunStoresTheTime", false, 200, "ok", {}, "", "", {}, 0, TimeFile::Now},
        ReplyCase{"NotFoundStoresNothing", true, 404, "http://127.0.0.1/x", {}, "", "", {}, 0, TimeFile::Unchanged},
        ReplyCase{"ARedirectIsNotFollowed", true, 302, "", {{"Location", "/moved"}}, "", "", {}, 0,
            TimeFile::Unchanged},
        ReplyCase{"AnEmptyBodyStoresNothing", true, 200, "", {}, "", "", {}, 0, TimeFile::Unchanged},
        ReplyCase{"TheBodyEndsAtAZeroByte", true, 200, QByteArray("http://127.0.0.1/y\0 and junk", 28), {},
            "updateOfferBox", "btnDownloadNow", {"http://127.0.0.1/y"}, 1, TimeFile::Unchanged},
        ReplyCase{"SchemeAloneIsNoLink", false, 200, "http://", {}, "", "", {}, 0, TimeFile::Now},
        ReplyCase{"ABadHostIsNoLink", false, 200, "http://bad host/", {}, "", "", {}, 0, TimeFile::Now}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// The capital "<A" of the answer comes back as a small "<a" with the style, while the closing
// "</A>" is kept. The same text is shown and stored.
TEST_F(UpdateCheckTest, AnAnchorIsRestyledShownAndStored)
{
    server.reply("/adv.php", 200, "<A href=\"http://127.0.0.1/p\">x</A>");
    build();
    ASSERT_TRUE(answered());
    const QString expected = kStyled + " href=\"http://127.0.0.1/p\">x</A>";
    EXPECT_EQ(label().text(), expected);
    EXPECT_EQ(fileBytes(kAdvFile).value_or("absent"), expected.toUtf8());

    // Only web links of the shown text reach the opener.
    for (const char* link : {"http://127.0.0.1/p", "file:///etc/passwd", "javascript:x"})
        emit label().linkActivated(QString::fromLatin1(link));
    // Of the three links only the http one arrives; the file and script addresses are dropped
    // without reaching the opener.
    EXPECT_EQ(opened, QStringList({"http://127.0.0.1/p"}));
}

TEST_F(UpdateCheckTest, AnyOtherLinkAnswerChangesNothing)
{
    DataFolder::writeFile(kTimeFile, oldTime());
    DataFolder::writeFile(kAdvFile, "<a href=\"http://127.0.0.1/stored\">stored</a>");
    // The anchor does not begin the answer, so this is no link text, although a usable anchor
    // follows.
    server.reply("/adv.php", 200, "hello <a href=\"http://127.0.0.1/p\">x</a>");
    build();
    ASSERT_TRUE(answered());
    EXPECT_EQ(label().text(), "<a href=\"http://127.0.0.1/stored\">stored</a>");
    EXPECT_EQ(fileBytes(kAdvFile).value_or("absent"), "<a href=\"http://127.0.0.1/stored\">stored</a>");
}

TEST_F(UpdateCheckTest, ASecondWindowWithinTheDayShowsTheStoredLinkWithoutAsking)
{
    // "ok" is what makes the first window store its time. Without a stored time the second window
    // would ask again.
    server.reply("/sms_check_update.php", 200, "ok");
    server.reply("/adv.php", 200, "<a href=\"http://127.0.0.1/p\">x</a>");
    build();
    ASSERT_TRUE(answered());
    window.reset();

    build();
    settle();
    // Still the two requests of the first window.
    EXPECT_EQ(server.log.size(), 2);
    // The style appears once. Were it added again on reading the file, it would stand there twice.
    EXPECT_EQ(label().text(), kStyled + " href=\"http://127.0.0.1/p\">x</a>");
}

// The link arrives while the progress form runs its own event loop. The answer is handled there,
// but the offer must wait until the form has closed, or it could end the program in the middle of
// a job.
TEST_F(UpdateCheckTest, ADownloadLinkDuringAJobWaitsUntilTheFormHasClosed)
{
    DataFolder::writeFile(kTimeFile, oldTime());
    server.reply("/sms_check_update.php", 200, "http://127.0.0.1/x");
    build();

    ProgressForm form(QString(), nullptr);
    // Written by the window's thread and read by the job's, hence atomic.
    std::atomic<bool> go{false};
    std::unique_ptr<QThread> job(QThread::create([&] {
        while (!go)
            QThread::msleep(10);
        form.invokeSucceed(QString());
    }));
    // Both start with values that fail the checks below, so an offer that never came cannot pass
    // unnoticed.
    bool formOpenAtOffer = true;
    int exitsAtOffer = -1;
    ModalDriver driver;
    // Only noted, not acted on: the form is closed by the job's invokeSucceed.
    driver.expect("ProgressForm");
    driver.expect("updateOfferBox", [&](QWidget& box) {
        formOpenAtOffer = form.isVisible();
        exitsAtOffer = exits;
        ModalDriver::press(box, "btnDownloadNow");
    });
    // The job ends once both answers have been handled inside the form's event loop.
    QTimer word;
    QObject::connect(&word, &QTimer::timeout, [&] {
        // processUntil() is not running while the form is open, so the timer has to clear handled
        // replies itself before it looks for them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (server.log.size() == 2 && window->findChildren<QNetworkReply*>().isEmpty())
            go = true;
    });
    word.start(20);
    job->start();
    // Blocks until the job reports success, which it does only after the timer has set `go`.
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    // A QThread must not be destroyed while it still runs, so the job is waited for before its
    // pointer goes out of scope.
    job->wait();
    word.stop();
    EXPECT_TRUE(go);
    // Both answers have been handled by now, yet the form is the only dialog seen so far.
    EXPECT_EQ(driver.seen(), QStringList({"ProgressForm"}));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(exits, 0);

    // The offer needs further event handling after the form's loop has ended. It comes here, and
    // its button opens the link and ends the program.
    ASSERT_TRUE(processUntil([&] { return exits == 1; }));
    EXPECT_EQ(driver.seen(), QStringList({"ProgressForm", "updateOfferBox"}));
    EXPECT_FALSE(formOpenAtOffer);
    EXPECT_EQ(exitsAtOffer, 0);
    EXPECT_EQ(opened, QStringList({"http://127.0.0.1/x"}));
}

// The same rule for a dialog of the window itself: the offer waits for About to close, although
// the answer arrives and is handled while it is open.
TEST_F(UpdateCheckTest, ADownloadLinkWaitsWhileADialogOfTheWindowIsOpen)
{
    DataFolder::writeFile(kTimeFile, oldTime());
    server.reply("/sms_check_update.php", 200, "http://127.0.0.1/x");
    build();

    bool aboutOpen = false;
    bool offeredWhileOpen = true;
    ModalDriver driver;
    driver.expect("AboutUsForm", [&](QWidget& about) {
        aboutOpen = true;
        // Closed a little after both answers have been handled inside the dialog's event loop.
        auto* poll = new QTimer(&about);
        // `poll` is captured by value because this handler returns long before the timer fires.
        // The dialog as context object ends the connection when it goes.
        QObject::connect(poll, &QTimer::timeout, &about, [&, poll] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (server.log.size() != 2 || !window->findChildren<QNetworkReply*>().isEmpty())
                return;
            // Stopped first, so that the closing below is planned once and not again at each tick.
            poll->stop();
            // The 300 ms leave room for an offer that comes too early; it would then find
            // aboutOpen still true.
            QTimer::singleShot(300, &about, [&] {
                aboutOpen = false;
                static_cast<QDialog&>(about).reject();
            });
        });
        poll->start(20);
    });
    driver.expect("updateOfferBox", [&](QWidget& box) {
        offeredWhileOpen = aboutOpen;
        ModalDriver::press(box, "btnDownloadNow");
    });
    // Returns only when the dialog has been closed, so the next line already sees the state after
    // both answers.
    window->miAbout();
    EXPECT_EQ(exits, 0);
    ASSERT_TRUE(processUntil([&] { return exits == 1; }));
    EXPECT_FALSE(offeredWhileOpen);
    EXPECT_EQ(driver.seen(), QStringList({"AboutUsForm", "updateOfferBox"}));
}

TEST_F(UpdateCheckTest, FilesThatCannotBeWrittenAreLeftAlone)
{
    // Tests run as root, so a folder stands where each file would be written.
    ASSERT_TRUE(QDir().mkpath(dataPath(kTimeFile)));
    ASSERT_TRUE(QDir().mkpath(dataPath(kAdvFile)));
    // Both answers would normally be written: "ok" stores the time and the anchor stores the link.
    server.reply("/sms_check_update.php", 200, "ok");
    server.reply("/adv.php", 200, "<a href=\"http://127.0.0.1/p\">x</a>");
    ModalDriver driver;
    build();
    ASSERT_TRUE(answered());
    EXPECT_TRUE(driver.seen().isEmpty());
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(QFileInfo(dataPath(kTimeFile)).isDir());
    EXPECT_TRUE(QFileInfo(dataPath(kAdvFile)).isDir());
    // The new link is shown even though it could not be stored.
    EXPECT_EQ(label().text(), kStyled + " href=\"http://127.0.0.1/p\">x</a>");
}

TEST_F(UpdateCheckTest, CheckForUpdateOpensTheCheckPage)
{
    // A time of just now keeps the automatic check quiet, so anything recorded below comes from
    // the menu command alone.
    DataFolder::writeFile(kTimeFile, QByteArray::number(now()));
    build();
    window->miCheckUpdate();
    settle(200);
    EXPECT_EQ(opened,
        QStringList({QStringLiteral("http://%1/sms_check_update.php?pid=%2&ver=71&vs=123456&sys=macx")
                         .arg(QString::fromLatin1(server.hostAndPort()), AppSettings::productId())}));
    // The command hands the address to the opener and sends no request of its own.
    EXPECT_TRUE(server.log.isEmpty());
}

TEST_F(UpdateCheckTest, WithoutAWebHostNothingIsSentOrOpened)
{
    qunsetenv("LARKSPINDLE_WEB_HOST");
    // The check is due by its time, so only the missing host can hold it back.
    DataFolder::writeFile(kTimeFile, oldTime());
    build();
    window->miCheckUpdate();
    settle();
    EXPECT_TRUE(server.log.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

// The progress dialog driven the way every job drives it: a real worker QThread calling the
// invoke operations while the GUI thread runs the dialog with exec(); the user's answers to the
// boxes come from a MessageBoxRecorder.
#include "MessageBoxRecorder.h"
#include "ProgressForm.h"
#include "stylesheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <mutex>

namespace {
// A worker thread whose body is whatever function the test hands over. The functions capture the
// test's locals by reference, so a test declares those locals before the job: they are then
// destroyed after it.
class JobThread : public QThread
{
public:
    explicit JobThread(std::function<void()> job)
        : job(std::move(job))
    {
    }
    // Waits while the member `job` still exists. Without this, a test that leaves early through a
    // failed ASSERT would destroy a running QThread, which aborts the process.
    ~JobThread() override { wait(); }

protected:
    void run() override { job(); }

private:
    std::function<void()> job;
};

// The three things the dialog displays, held as one value so that a single EXPECT_EQ covers them
// together.
struct FormState {
    QString status;
    int bar;
    QString text;
    bool operator==(const FormState& o) const { return status == o.status && bar == o.bar && text == o.text; }
};

// gtest prints both sides of a failed comparison through this operator; without it the report
// would show raw bytes.
std::ostream& operator<<(std::ostream& os, const FormState& s)
{
    return os << '{' << s.status.toStdString() << ", " << s.bar << ", " << s.text.toStdString() << '}';
}

// Touches widgets, so it must run in the GUI thread; a worker goes through snapshot() instead. The
// widgets are found by object name, and a renamed one would make findChild return null and crash
// here.
FormState readForm(ProgressForm& form)
{
    return {form.findChild<QLabel*>("lbStatus")->text(), form.findChild<QProgressBar*>("progressBar")->value(),
            form.findChild<QLabel*>("lbProgress")->text()};
}

// From the worker: the form as it is once everything the worker queued before has run.
FormState snapshot(ProgressForm& form)
{
    FormState state;
    // The blocking connection holds the worker until the GUI thread has run the lambda, which is
    // why capturing `state` by reference works. It needs an event loop running over there, and a
    // call from the GUI thread itself would deadlock.
    QMetaObject::invokeMethod(&form, [&] { state = readForm(form); }, Qt::BlockingQueuedConnection);
    return state;
}

QPushButton* cancelButton(ProgressForm& form)
{
    return form.findChild<QPushButton*>("btnCancel");
}

// From the worker: waits (bounded, so a broken dialog fails the test instead of hanging it).
bool waitFor(const std::atomic<bool>& flag, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!flag && !deadline.hasExpired())
        QThread::msleep(5);
    // Reads the flag once more, so one that was set just as the time ran out still counts.
    return flag;
}

// From the GUI thread: runs events until the condition holds or time is up.
bool processUntil(const std::function<bool()>& condition, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    // Each pass handles events for up to 20 ms. This is what lets calls queued by a worker arrive
    // while a test callback is holding up the GUI thread.
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

const QString kCancelQuestion = QStringLiteral("Are You Sure You Want To Cancel?");

class ProgressFormTest : public ::testing::Test {
protected:
    // Runs before each test body, so no form is built while a value inherited from the surrounding
    // environment is still set.
    void SetUp() override { qunsetenv("LARKSPINDLE_WEB_HOST"); }
};
}

TEST_F(ProgressFormTest, IsAFramelessStyledDialogTitledByTheJob)
{
    ProgressForm form("Copying files");
    EXPECT_EQ(form.objectName(), "ProgressForm"); // the style sheet's selector
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    // windowType() masks out the hint bits, so the frameless flag checked above does not disturb
    // this comparison.
    EXPECT_EQ(form.windowType(), Qt::Dialog);
    EXPECT_FALSE(form.styleSheet().isEmpty());
    EXPECT_EQ(form.styleSheet(), getStyleSheet());
    EXPECT_EQ(form.windowTitle(), "Copying files");
    EXPECT_EQ(form.size(), QSize(350, 122));
    // Until the first update the bar stands at 0 and the progress text is empty, not
    // "Progress:0%".
    EXPECT_EQ(readForm(form), (FormState{"Copying files", 0, ""}));
    EXPECT_EQ(cancelButton(form)->text(), "Cancel");
    EXPECT_EQ(cancelButton(form)->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(form.cancelled);
}

TEST_F(ProgressFormTest, UpdateProgressKeepsStatusAndBarWhenAskedAndShowsThePercentByDefault)
{
    struct Step {
        QString status;
        int percent;
        QString text;
        FormState expected;
    };
    // The steps run in order on one form, so each expectation builds on those before it. An empty
    // status and a percent of -1 keep the old values: the third step still shows "Copying" and 40.
    // A percent of 0 is a real value and moves the bar back from 55. The text is not kept: after
    // "SMS: 3/7" an empty text brings the percent back.
    const QList<Step> steps = {
        {"", -1, "", {"Backing up", 0, "Progress:0%"}},
        {"Copying", 40, "", {"Copying", 40, "Progress:40%"}},
        {"", -1, "", {"Copying", 40, "Progress:40%"}},
        {"Saving", 55, "", {"Saving", 55, "Progress:55%"}},
        {"", -1, "SMS: 3/7", {"Saving", 55, "SMS: 3/7"}},
        {"", 0, "", {"Saving", 0, "Progress:0%"}},
        {"", 100, "", {"Saving", 100, "Progress:100%"}},
    };

    MessageBoxRecorder boxes;
    ProgressForm form("Backing up");
    QList<FormState> seen;
    JobThread job([&] {
        for (const Step& s : steps) {
            form.invokeUpdateProgress(s.status, s.percent, s.text);
            // Queued behind the update from the same thread, so it sees that update's result. Only
            // the worker writes `seen`, and the test reads it after job.wait().
            seen.append(snapshot(form));
        }
        // Must come last: it ends exec(), and a snapshot after that would find no event loop to
        // answer it.
        form.invokeSucceed("");
    });
    job.start();
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    job.wait();

    ASSERT_EQ(seen.size(), steps.size());
    for (int i = 0; i < steps.size(); ++i)
        EXPECT_EQ(seen[i], steps[i].expected) << "step " << i;
    EXPECT_FALSE(form.cancelled);
    EXPECT_TRUE(boxes.shown.isEmpty()); // an empty success message shows no box
}

TEST_F(ProgressFormTest, InvokeInTheGuiThreadRunsAtOnce)
{
    ProgressForm form("Title");
    // No event loop runs in this test, so the form can show the new values only if the call is
    // carried out directly instead of being queued.
    form.invokeUpdateProgress("Now", 12, "");
    EXPECT_EQ(readForm(form), (FormState{"Now", 12, "Progress:12%"}));
    form.invokeSetCancelBtnText("Stop");
    EXPECT_EQ(cancelButton(form)->text(), "Stop");
}

TEST_F(ProgressFormTest, CancelAnsweredNoGoesOnAndYesClosesRejected)
{
    int questions = 0;
    // These start as the opposite of what is expected, so the test also fails if the timer
    // callback never runs.
    bool openAfterNo = false;
    bool cancelledAfterNo = true;
    // The counter makes the first question get No and the second one Yes.
    MessageBoxRecorder boxes([&](const ShownBox&) { return ++questions == 1 ? QMessageBox::No : QMessageBox::Yes; });
    ProgressForm form("Deleting");
    QSignalSpy userCancel(&form, &ProgressForm::userCancel);

    std::atomic<bool> sawCancel{false};
    // Stands in for a job that polls `cancelled`; the deadline ends it even if the flag is never
    // raised.
    JobThread job([&] {
        QDeadlineTimer deadline(5000);
        while (!form.cancelled && !deadline.hasExpired())
            QThread::msleep(5);
        sawCancel = bool(form.cancelled);
    });
    // The timer fires inside exec()'s loop. A click returns only after its question has been
    // answered, so the values read between the two clicks describe the form after No and before
    // Yes.
    QTimer::singleShot(20, &form, [&] {
        QTest::mouseClick(cancelButton(form), Qt::LeftButton);
        openAfterNo = form.isVisible();
        cancelledAfterNo = form.cancelled;
        QTest::mouseClick(cancelButton(form), Qt::LeftButton);
    });
    job.start();
    const int result = form.exec();
    job.wait();

    EXPECT_TRUE(openAfterNo);
    EXPECT_FALSE(cancelledAfterNo);
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(form.cancelled);
    EXPECT_TRUE(sawCancel);
    // The signal belongs to the confirmed cancel; the click answered with No must not emit it.
    EXPECT_EQ(userCancel.count(), 1);
    ASSERT_EQ(boxes.shown.size(), 2);
    for (const ShownBox& b : boxes.shown) {
        EXPECT_EQ(b.icon, QMessageBox::Question);
        EXPECT_EQ(b.text, kCancelQuestion);
        EXPECT_EQ(b.buttons, QMessageBox::Yes | QMessageBox::No);
    }
}

TEST_F(ProgressFormTest, ErrorShowsTheBoxFirstThenClosesRejected)
{
    ProgressForm form("Exporting");
    bool openWhileBoxShown = false;
    bool cancelledWhileBoxShown = true;
    // The recorder calls this while the error box counts as open, which fixes the order: the form
    // is still visible and not yet cancelled, and both change only after the answer.
    MessageBoxRecorder boxes([&](const ShownBox&) {
        openWhileBoxShown = form.isVisible();
        cancelledWhileBoxShown = form.cancelled;
        return QMessageBox::Ok;
    });
    JobThread job([&] { form.invokeErrorOccurred("The disk is full."); });
    job.start();
    EXPECT_EQ(form.exec(), QDialog::Rejected);
    job.wait();

    EXPECT_TRUE(form.cancelled);
    EXPECT_TRUE(openWhileBoxShown);
    EXPECT_FALSE(cancelledWhileBoxShown);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.shown[0].text.contains("<br/><br/>The disk is full.<br/><br/>"));
}

TEST_F(ProgressFormTest, SuccessShowsItsMessageThenClosesAccepted)
{
    MessageBoxRecorder boxes;
    ProgressForm form("Exporting");
    JobThread job([&] {
        form.invokeUpdateProgress("", 100, "");
        form.invokeSucceed("Successfully exported 3 SMS.");
    });
    job.start();
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    job.wait();
    EXPECT_FALSE(form.cancelled);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes.shown[0].text, "Successfully exported 3 SMS.");
}

TEST_F(ProgressFormTest, ReturnEscapeAndCloseRequestsDoNotCloseItNorPressCancel)
{
    MessageBoxRecorder boxes;
    ProgressForm form("Backing up");
    // Holds the job back until every key and the close request have been tried; an earlier success
    // would close the form and hide what they do.
    std::atomic<bool> goOn{false};
    bool stillOpen = false;
    JobThread job([&] {
        waitFor(goOn);
        form.invokeSucceed("");
    });
    // In a plain QDialog, Return and Enter press the default button and Escape rejects. The form
    // has to swallow all three.
    QTimer::singleShot(20, &form, [&] {
        QTest::keyClick(&form, Qt::Key_Return);
        QTest::keyClick(&form, Qt::Key_Enter);
        QTest::keyClick(&form, Qt::Key_Escape);
        // close() returns false when the widget refuses the close event.
        const bool closed = form.close();
        stillOpen = form.isVisible() && !closed;
        goOn = true;
    });
    job.start();
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    job.wait();
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(form.cancelled);
    EXPECT_TRUE(boxes.shown.isEmpty()); // no Cancel question was asked
}

TEST_F(ProgressFormTest, NotCancelableClosesOnlyByTheJobsEnd)
{
    MessageBoxRecorder boxes;
    ProgressForm form("Updating local databases");
    form.setCancelable(false);
    std::atomic<bool> goOn{false};
    bool stillOpen = false;
    JobThread job([&] {
        waitFor(goOn);
        form.invokeSucceed("Please restart.");
    });
    QTimer::singleShot(20, &form, [&] {
        // The button is disabled, so the click asks nothing: the only box recorded at the end is
        // the job's own message.
        QTest::mouseClick(cancelButton(form), Qt::LeftButton);
        QTest::keyClick(&form, Qt::Key_Escape);
        stillOpen = form.isVisible();
        goOn = true;
    });
    job.start();
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    job.wait();
    EXPECT_FALSE(cancelButton(form)->isEnabled());
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(form.cancelled);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Information);
}

// The question box runs an event loop of its own; the job's success lands in it and closes the
// form. The "Yes" that follows must not turn the finished job into a cancelled one.
TEST_F(ProgressFormTest, ASuccessLandingWhileTheCancelQuestionIsOpenWins)
{
    ProgressForm form("Transferring");
    QSignalSpy userCancel(&form, &ProgressForm::userCancel);
    std::atomic<bool> succeedNow{false};
    bool closedBeforeYes = false;
    // Entered twice, one call inside the other: while the question waits in processUntil(), the
    // success message arrives and is answered with Ok by the inner call.
    MessageBoxRecorder boxes([&](const ShownBox& box) {
        if (box.icon != QMessageBox::Question)
            return QMessageBox::Ok;
        // The job is released only now, so its success cannot arrive before the question is open.
        succeedNow = true;
        closedBeforeYes = processUntil([&] { return !form.isVisible(); });
        return QMessageBox::Yes;
    });
    JobThread job([&] {
        waitFor(succeedNow);
        form.invokeSucceed("Done.");
    });
    QTimer::singleShot(20, &form, [&] { QTest::mouseClick(cancelButton(form), Qt::LeftButton); });
    job.start();
    const int result = form.exec();
    job.wait();

    EXPECT_TRUE(closedBeforeYes);
    EXPECT_EQ(result, QDialog::Accepted);
    // exec()'s return value and the stored result are checked separately, since the late Yes could
    // still overwrite the stored one.
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.cancelled);
    EXPECT_EQ(userCancel.count(), 0);
    ASSERT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Question);
    EXPECT_EQ(boxes.shown[1].text, "Done.");

    // Nor does any later close, such as an error queued after the success.
    form.errorOccurred("late");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.cancelled);
}

TEST_F(ProgressFormTest, TipsWaitClearsTheFlagOnceTheBoxIsClosed)
{
    ProgressForm form("Restoring");
    bool flagWhileBoxShown = false;
    MessageBoxRecorder boxes([&](const ShownBox&) {
        flagWhileBoxShown = form.tipsWaiting;
        return QMessageBox::Ok;
    });
    bool clearedForTheJob = false;
    JobThread job([&] {
        form.invokeTipsWait("Unlock your phone.");
        QDeadlineTimer deadline(5000);
        // The job learns that the user has closed the box by polling this flag, as a real job
        // waiting for the user would.
        while (form.tipsWaiting && !deadline.hasExpired())
            QThread::msleep(5);
        clearedForTheJob = !form.tipsWaiting;
        form.invokeSucceed("");
    });
    job.start();
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    job.wait();
    EXPECT_TRUE(flagWhileBoxShown);
    EXPECT_TRUE(clearedForTheJob);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, "Unlock your phone.");
}

// --- waitForThread -------------------------------------------------------------------------

namespace {
QStringList g_warnings;
// Qt calls the message handler in whichever thread logs, so appends to the list are guarded.
std::mutex g_warningsLock;

void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg) {
        std::lock_guard<std::mutex> lock(g_warningsLock);
        g_warnings.append(message);
    }
}

// Closes the form the way the user does: Cancel, then Yes.
void cancelByUser(ProgressForm& form)
{
    // The click is scheduled first because exec() blocks. It needs a recorder that answers Yes,
    // such as the one in WaitForThreadTest; otherwise exec() would not return.
    QTimer::singleShot(20, &form, [&] { QTest::mouseClick(cancelButton(form), Qt::LeftButton); });
    form.exec();
}

// Adds two things to the base fixture: warnings are collected, which is how the tests notice a
// termination, and each question is answered with Yes.
class WaitForThreadTest : public ProgressFormTest {
protected:
    void SetUp() override
    {
        ProgressFormTest::SetUp();
        g_warnings.clear();
        previous = qInstallMessageHandler(recordWarning);
    }
    void TearDown() override { qInstallMessageHandler(previous); }
    QtMessageHandler previous = nullptr;
    MessageBoxRecorder yes{[](const ShownBox&) { return QMessageBox::Yes; }};
};
}

TEST_F(WaitForThreadTest, AJobStillRunningAfterTheGracePeriodIsTerminated)
{
    ProgressForm form("Backing up iPhone");
    JobThread job([&] {
        for (;;) // a job that never looks at `cancelled`
            QThread::msleep(20);
    });
    job.start();
    cancelByUser(form);
    ASSERT_TRUE(form.cancelled);

    QElapsedTimer timer;
    timer.start();
    // The job cannot end by itself, so the call has to use up the whole 1500 ms before it
    // terminates. The upper limit leaves three seconds for a slow machine.
    form.waitForThread(job, true, std::chrono::milliseconds(1500));
    EXPECT_GE(timer.elapsed(), 1500);
    EXPECT_LT(timer.elapsed(), 4500);
    EXPECT_TRUE(job.isFinished());
    ASSERT_EQ(g_warnings.size(), 1);
    EXPECT_TRUE(g_warnings[0].contains("terminating"));
}

TEST_F(WaitForThreadTest, AJobThatEndsWithinTheGracePeriodIsNotTerminated)
{
    ProgressForm form("Backing up iPhone");
    std::atomic<bool> endedNormally{false};
    JobThread job([&] {
        waitFor(form.cancelled);
        QThread::msleep(2500); // finishing a write that must not be cut off
        // Reached only if the thread was left to finish; a terminated one would leave the flag
        // false.
        endedNormally = true;
    });
    job.start();
    cancelByUser(form);
    // No grace period is passed, so this also pins the default: it has to be longer than the job's
    // 2500 ms.
    form.waitForThread(job, true);
    EXPECT_TRUE(job.isFinished());
    EXPECT_TRUE(endedNormally);
    EXPECT_TRUE(g_warnings.isEmpty());
}

TEST_F(WaitForThreadTest, NeverTerminatesWhenNotAskedOrAfterASuccess)
{
    struct Case {
        const char* name;
        bool cancel;
        bool terminateOnCancel;
    };
    // Termination needs both a cancelled form and the caller's request. Each case supplies just
    // one of the two.
    for (const Case c : {Case{"cancelled, not asked to terminate", true, false}, Case{"succeeded", false, true}}) {
        ProgressForm form("Checking password");
        std::atomic<bool> endedNormally{false};
        JobThread job([&] {
            if (!c.cancel)
                form.invokeSucceed("");
            QThread::msleep(1500);
            endedNormally = true;
        });
        job.start();
        if (c.cancel)
            cancelByUser(form);
        else
            form.exec();
        EXPECT_EQ(bool(form.cancelled), c.cancel) << c.name;
        // With a grace period of 0 a wrongly allowed termination would strike at once, while the
        // job still has about 1.5 seconds of sleep ahead. The flag checked next also proves that
        // the call waited for the job's end.
        form.waitForThread(job, c.terminateOnCancel, std::chrono::milliseconds(0));
        EXPECT_TRUE(endedNormally) << c.name;
        EXPECT_TRUE(g_warnings.isEmpty()) << c.name;
    }
}

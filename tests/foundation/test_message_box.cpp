// The real message box (frameless, styled, draggable, titled, rich text, buttons in the
// catalogue's words) and the four Tips boxes on top of it.
#include "MessageBox.h"
#include "MessageBoxRecorder.h"
#include "Tips.h"
#include "settings.h"
#include "stylesheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {
// Expected opening of the box text when the last argument of g_showMessageBox is true; with false
// the text stays as it was given. Tips::error must produce it too.
const QString kHeader = QStringLiteral("<nobr><b>Larkspindle Textvault for Mac v2.14.43</b></nobr><br/><br/>");

// Runs `inspect` on the modal box as soon as it is open (it then closes the box).
void whenBoxOpens(std::function<void(QMessageBox&)> inspect)
{
    // Must be called before the box is opened, because the opening call blocks until the box
    // closes and the timer fires inside that box's own event loop. The lambda holds its own copy
    // of `inspect`, since the parameter is gone by then. Locals that `inspect` captures by
    // reference stay valid because the test is still waiting in the blocking call.
    QTimer::singleShot(10, qApp, [inspect] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // If the active modal widget is not a message box yet, the attempt is repeated after
        // another 10 ms instead of failing.
        if (!box) {
            whenBoxOpens(inspect);
            return;
        }
        inspect(*box);
    });
}

struct Button {
    QMessageBox::StandardButton button;
    const char* text;
};
const Button kButtons[] = {
    {QMessageBox::Yes, "Yes"},       {QMessageBox::No, "No"},       {QMessageBox::Ok, "OK"},
    {QMessageBox::Cancel, "Cancel"}, {QMessageBox::Abort, "Abort"}, {QMessageBox::Retry, "Retry"},
};
// Must hold the same buttons as kButtons: the test below looks up each row in a box opened with
// this mask, and a button left out here would come back as null.
const int kAllButtons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel
    | QMessageBox::Abort | QMessageBox::Retry;
}

TEST(MessageBox, IsAFramelessStyledRichTextBoxWithTheProductTitle)
{
    // Set inside the callback and checked at the end. Without it, a call that returned Retry
    // without showing a box would pass with none of the checks run.
    bool inspected = false;
    whenBoxOpens([&](QMessageBox& box) {
        inspected = true;
        EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(box.windowType(), Qt::Dialog);
        EXPECT_EQ(box.windowTitle(), "Larkspindle Textvault for Mac");
        EXPECT_FALSE(box.styleSheet().isEmpty());
        EXPECT_EQ(box.styleSheet(), getStyleSheet());
        EXPECT_EQ(box.textFormat(), Qt::RichText);
        EXPECT_EQ(box.text(), kHeader + "first<br/>second");
        EXPECT_EQ(box.icon(), QMessageBox::Warning);
        EXPECT_EQ(box.buttons().size(), 2);

        // It can be dragged with the left button.
        const QPoint before = box.pos();
        // The press at (5,5) and the move to (25,15) are both mapped to global positions while the
        // box still stands at its old place, so they differ by (20,10), which is how far the box
        // must travel.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(box.mapToGlobal(QPoint(5, 5))),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&box, &press);
        // A move event has no button of its own, hence NoButton; the held left button is in the
        // next argument, and that is what marks the move as a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(25, 15), QPointF(box.mapToGlobal(QPoint(25, 15))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&box, &move);
        EXPECT_EQ(box.pos() - before, QPoint(20, 10));

        // The click ends the modal loop and becomes the return value compared below. Without it
        // the test would hang.
        box.button(QMessageBox::Retry)->click();
    });
    EXPECT_EQ(g_showMessageBox(QMessageBox::Warning, "first<br/>second", QMessageBox::Retry | QMessageBox::Abort, true),
              QMessageBox::Retry);
    EXPECT_TRUE(inspected);
}

TEST(MessageBox, EveryButtonHasItsTextAndReturnsItsValue)
{
    // Six boxes are opened, all with the full set of buttons, and a different one is pressed in
    // each. A fixed return value would therefore pass one round at most.
    for (const Button& pressed : kButtons) {
        whenBoxOpens([&](QMessageBox& box) {
            for (const Button& b : kButtons) {
                ASSERT_NE(box.button(b.button), nullptr) << b.text;
                EXPECT_EQ(box.button(b.button)->text(), b.text);
            }
            box.button(pressed.button)->click();
        });
        EXPECT_EQ(g_showMessageBox(QMessageBox::Information, "text", kAllButtons, false), pressed.button) << pressed.text;
    }
}

TEST(MessageBox, OnlyTheAskedButtonsAreShown)
{
    whenBoxOpens([](QMessageBox& box) {
        ASSERT_EQ(box.buttons().size(), 1);
        EXPECT_NE(box.button(QMessageBox::Ok), nullptr);
        EXPECT_EQ(box.text(), "plain");
        box.button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(g_showMessageBox(QMessageBox::Information, "plain", QMessageBox::Ok, false), QMessageBox::Ok);
}

TEST(Tips, QuestionIsTrueOnlyForYes)
{
    struct Case {
        const char* name;
        std::function<void(QMessageBox&)> answer;
        bool expected;
    };
    // Escape closes the box without a click on Yes, so it has to count as a refusal, just like No.
    const Case cases[] = {
        {"Yes", [](QMessageBox& b) { b.button(QMessageBox::Yes)->click(); }, true},
        {"No", [](QMessageBox& b) { b.button(QMessageBox::No)->click(); }, false},
        {"Escape", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, false},
    };
    for (const Case& c : cases) {
        whenBoxOpens([&](QMessageBox& box) {
            EXPECT_EQ(box.icon(), QMessageBox::Question) << c.name;
            c.answer(box);
        });
        EXPECT_EQ(Tips::question("Go on?"), c.expected) << c.name;
    }
}

TEST(Tips, EachBoxHasItsIconButtonsAndHeader)
{
    // Cleared for the whole process before the support address is read, as the last check wants an
    // address ending in ".invalid" whatever the environment held.
    qunsetenv("LARKSPINDLE_WEB_HOST");
    // Has to exist before the first Tips call. Nothing here schedules an answer with whenBoxOpens,
    // so a real modal box would block the test.
    MessageBoxRecorder boxes;
    Tips::info("A <i>message</i>");
    Tips::warning("A <i>message</i>");
    Tips::question("A <i>message</i>");
    Tips::error("A <i>message</i>");

    // A fatal check, because the lines below index the list from 0 to 3.
    ASSERT_EQ(boxes.shown.size(), 4);
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes.shown[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(boxes.shown[0].text, "A <i>message</i>");
    EXPECT_EQ(boxes.shown[1].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.shown[1].buttons, QMessageBox::Ok);
    EXPECT_EQ(boxes.shown[1].text, "A <i>message</i>");
    EXPECT_EQ(boxes.shown[2].icon, QMessageBox::Question);
    EXPECT_EQ(boxes.shown[2].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(boxes.shown[2].text, "A <i>message</i>");
    EXPECT_EQ(boxes.shown[3].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.shown[3].buttons, QMessageBox::Ok);
    // Error is the one box of the four whose message is wrapped: header, fixed sentence, message,
    // then the contact line. The other three hand the message on unchanged, markup included.
    EXPECT_EQ(boxes.shown[3].text,
              kHeader + "An Error Occurred. <br/><br/>A <i>message</i><br/><br/> Or you can contact "
                  + AppSettings::supportAddress() + " for help.");
    EXPECT_TRUE(AppSettings::supportAddress().endsWith(".invalid"));
}

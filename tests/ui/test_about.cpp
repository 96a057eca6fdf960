// The About box: what it shows, how it closes, and that it can be dragged.
#include "WindowFixture.h"

#include "AboutUsForm.h"

#include <QApplication>
#include <QDate>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

using namespace windowtest;

namespace {
// A missing label is recorded as a failure and read as empty text, so the remaining checks still
// run.
QString labelText(QWidget& dialog, const char* name)
{
    auto* label = dialog.findChild<QLabel*>(name);
    EXPECT_TRUE(label) << name;
    return label ? label->text() : QString();
}

// The position is in the widget's own coordinates, and held names the buttons still down once the
// event has happened: left for a press or a drag, none after the release.
void mouse(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(w.mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}
}

TEST_F(WindowTest, AboutShowsTheProductItsPictureAndTheYear)
{
    build();
    // Stays false if the callback does not run or an ASSERT leaves it early, which the check after
    // the trigger then reports.
    bool checked = false;
    driver->expect("AboutUsForm", [&](QWidget& about) {
        EXPECT_EQ(about.parentWidget(), window.get());
        EXPECT_EQ(about.size(), QSize(400, 194));
        EXPECT_TRUE(about.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(about.windowTitle(), "Dialog");
        EXPECT_EQ(labelText(about, "lbTitle"), "About");
        EXPECT_EQ(labelText(about, "lbProduct"), "Larkspindle Textvault for Mac v2.14.43");
        // The year comes from the clock, so the check holds whenever the test runs; -1 is
        // indexOf's answer for text not found.
        EXPECT_NE(labelText(about, "lbCopyRight").indexOf(QString::number(QDate::currentDate().year())), -1);
        // Without a web host, no site to name.
        EXPECT_EQ(labelText(about, "lbHomePage"), "");
        EXPECT_TRUE(about.findChild<QLabel*>("lbHomePage")->openExternalLinks());

        auto* picture = about.findChild<QGraphicsView*>("picApp");
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->geometry(), QRect(20, 40, 64, 64));
        EXPECT_EQ(picture->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(picture->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        ASSERT_TRUE(picture->scene());
        const QList<QGraphicsItem*> items = picture->scene()->items();
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0]->boundingRect().height(), 64);
        EXPECT_EQ(picture->styleSheet(), "background:Transparent;border:0;");

        // Dragged by a point of its own, with the left button.
        const QPoint before = about.pos();
        mouse(about, QEvent::MouseButtonPress, {30, 150}, Qt::LeftButton);
        mouse(about, QEvent::MouseMove, {50, 160}, Qt::LeftButton);
        // The box has moved by now, so the same local point lies (20, 10) further on the screen.
        // The total must still be (50 - 30, 160 - 150) = (20, 10): the release itself moves
        // nothing.
        mouse(about, QEvent::MouseButtonRelease, {50, 160}, Qt::NoButton);
        EXPECT_EQ(about.pos() - before, QPoint(20, 10));
        checked = true;
        ModalDriver::press(about, "btnOK");
    });
    menuAction("Help", "About")->trigger();
    EXPECT_TRUE(checked);
    EXPECT_EQ(driver->seen(), QStringList({"AboutUsForm"}));
}

TEST_F(WindowTest, AboutNamesTheWebHostsSite)
{
    ::setenv("LARKSPINDLE_WEB_HOST", "127.0.0.1:9", 1);
    // The variable is set only around the constructor, so the label must take its address there,
    // and later tests do not see the setting.
    AboutUsForm about;
    ::unsetenv("LARKSPINDLE_WEB_HOST");
    EXPECT_EQ(labelText(about, "lbHomePage"), "<a href=\"http://127.0.0.1:9/\">http://127.0.0.1:9/</a>");
}

TEST_F(WindowTest, AboutAcceptsWithOkAndRejectsWithEscape)
{
    // No window is built here, so the driver is made by hand. Each expectation is registered
    // before exec, which returns only once the dialog has closed.
    driver = std::make_unique<ModalDriver>();
    {
        AboutUsForm about;
        driver->expect("AboutUsForm", [](QWidget& dialog) { ModalDriver::press(dialog, "btnOK"); });
        EXPECT_EQ(about.exec(), QDialog::Accepted);
    }
    {
        AboutUsForm about;
        driver->expect("AboutUsForm", [](QWidget& dialog) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // Goes through the dialog's own key handling, where QDialog turns Escape into a
            // rejection.
            QApplication::sendEvent(&dialog, &escape);
        });
        EXPECT_EQ(about.exec(), QDialog::Rejected);
    }
}

// Dragging a frameless window: only a left-button drag moves it, keeping the pressed point under
// the mouse, and every mouse event still reaches the window.
#include "ProgressForm.h"
#include "WinMovable.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace {
// Counts the mouse events that arrive, which shows whether WinMovable lets them through to the
// window it watches.
class CountingWidget : public QWidget
{
public:
    int presses = 0, moves = 0, releases = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

// sendEvent delivers before it returns, so the counters and the window position can be checked
// right after the call. The global point is worked out from where the window stands at that
// moment.
void send(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(w.mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

struct Drag {
    const char* name;
    Qt::MouseButton button;
    QPoint press;
    QPoint moveTo;
    bool releaseFirst;
    QPoint expectedShift;
};

// For a drag that counts, the expected shift is moveTo minus press: from (10, 10) to (30, 25)
// gives (20, 15).
const Drag kDrags[] = {
    {"left button drags", Qt::LeftButton, {10, 10}, {30, 25}, false, {20, 15}},
    {"left button drags back", Qt::LeftButton, {50, 40}, {45, 20}, false, {-5, -20}},
    {"right button does not", Qt::RightButton, {10, 10}, {30, 25}, false, {0, 0}},
    {"middle button does not", Qt::MiddleButton, {10, 10}, {30, 25}, false, {0, 0}},
    {"after the release nothing moves", Qt::LeftButton, {10, 10}, {30, 25}, true, {0, 0}},
    {"a press on the top-left pixel does not start a drag", Qt::LeftButton, {0, 0}, {30, 25}, false, {0, 0}},
};

// Without releaseFirst the button is still down at the end, so a caller that goes on with the same
// window must send the release itself.
void drag(QWidget& w, const Drag& d)
{
    send(w, QEvent::MouseButtonPress, d.press, d.button, d.button);
    if (d.releaseFirst)
        send(w, QEvent::MouseButtonRelease, d.press, d.button, Qt::NoButton);
    // A move event names no button of its own; what is held down is told only by the last
    // argument.
    send(w, QEvent::MouseMove, d.moveTo, Qt::NoButton, d.releaseFirst ? Qt::NoButton : Qt::MouseButtons(d.button));
}
}

TEST(WinMovable, MovesOnlyOnALeftButtonDrag)
{
    for (const Drag& d : kDrags) {
        // A new window for each case, so that no press or position is left over from the case
        // before.
        CountingWidget w;
        w.setMouseTracking(true); // so that a move without a button reaches the widget too
        w.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        WinMovable movable(&w);
        w.resize(200, 100);
        w.move(100, 100);
        w.show();
        // Read after show(), so that a position chosen by the platform while showing is not taken
        // for a drag.
        const QPoint before = w.pos();
        drag(w, d);
        EXPECT_EQ(w.pos() - before, d.expectedShift) << d.name;
        // The filter passes every event on.
        EXPECT_EQ(w.presses, 1) << d.name;
        EXPECT_EQ(w.moves, 1) << d.name;
        EXPECT_EQ(w.releases, d.releaseFirst ? 1 : 0) << d.name;
    }
}

TEST(WinMovable, TheProgressDialogCanBeDragged)
{
    ProgressForm form("Copying");
    form.move(200, 150);
    form.show();
    const QPoint before = form.pos();
    drag(form, kDrags[0]);
    EXPECT_EQ(form.pos() - before, kDrags[0].expectedShift);
    // Ends the left-button drag that drag() left open, so the right-button case starts afresh. The
    // window must then stay at the first shift.
    send(form, QEvent::MouseButtonRelease, {30, 25}, Qt::LeftButton, Qt::NoButton);
    drag(form, kDrags[2]);
    EXPECT_EQ(form.pos() - before, kDrags[0].expectedShift);
}

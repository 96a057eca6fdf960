/*
 * Lets the user drag a widget by its own surface: an event filter records the press, shifts the
 * widget on each move and stops at the release.
 */
#include "WinMovable.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

WinMovable::WinMovable(QWidget* widget)
    : widget(widget)
{
    widget->installEventFilter(this);
}

bool WinMovable::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            pressPos = mouse->position().toPoint();
            leftDown = mouse->button() == Qt::LeftButton;
            break;
        }
        case QEvent::MouseButtonRelease:
            leftDown = false;
            break;
        case QEvent::MouseMove:
            // A press at exactly (0,0) counts as null and starts no drag.
            if (leftDown && !pressPos.isNull()) {
                // Keeps the point that was pressed under the mouse.
                const auto* mouse = static_cast<QMouseEvent*>(event);
                // Pressed at x 10 and now at 14, the widget moves 4 right, which puts the mouse
                // back at 10.
                widget->move(widget->pos() + mouse->position().toPoint() - pressPos);
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

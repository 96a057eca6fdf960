// Lets the user drag a frameless window by any point of it with the left mouse button.
#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

class WinMovable : public QObject
{
    Q_OBJECT
public:
    // Installs itself as the widget's event filter; the widget is not owned and must outlive
    // this object (every dialog holds one as a member built on itself).
    explicit WinMovable(QWidget* widget);

    // Follows presses, releases and moves of the watched widget and passes every event on.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* widget;
    // Where the last press happened, in the widget's coordinates; (0, 0) means none yet, and a
    // press on the top-left pixel itself does not start a drag.
    QPoint pressPos;
    // The last press was made with the left button and no release has come since.
    bool leftDown = false;
};

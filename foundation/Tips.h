// The four usual message boxes, all through g_showMessageBox. GUI thread only.
#pragma once

#include <QString>

class Tips
{
public:
    // Information icon, OK, no header.
    static void info(const QString& text);
    // Warning icon, OK, no header.
    static void warning(const QString& text);
    // Question icon, Yes and No; true only when Yes was pressed (any other close counts as No).
    static bool question(const QString& text);
    // Critical icon, OK, with the header; the message is framed by "An Error Occurred." and the
    // support address (the frame is not translated). After the box is closed the error report
    // goes out in the background (see ErrorReport.h); nothing waits for it.
    static void error(const QString& message);
};

// The texts that the message boxes show around a message, outside the widget code so that the
// probe's console and the tests' recording of a job print what a user would have read.
#pragma once

#include <QString>

// The bold product title and " v" plus the version text, and two line breaks: what a box with
// the header shows before its text.
QString g_messageBoxHeader();
// An error as the error box frames it: "An Error Occurred." above the message and the support
// address below it (the frame is not translated).
QString g_errorBoxText(const QString& message);

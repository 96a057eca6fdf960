// The one function through which the program's messages reach the user: a frameless, draggable,
// styled message box titled with the product title. GUI thread only; worker threads reach the
// user through the progress dialog's invoke operations.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

// Shows the text (rich text: "<br/>" and other tags work) with the icon and the standard buttons
// whose bits are set in `buttons`, in the order Yes, No, OK, Cancel, Abort, Retry, their texts
// translated in the context "QObject". With `header`, the text is preceded by the bold product
// title and " v" plus the version text. Runs the box modally and returns the standard-button
// value of the button pressed (the escape button's value when the box was closed otherwise).
int g_showMessageBox(QMessageBox::Icon icon, const QString& text, int buttons, bool header);

// What a test puts in place of the modal box: it is given the icon, the text exactly as the box
// would show it (header included) and the buttons, and returns the button "pressed".
using MessageBoxHook = std::function<int(QMessageBox::Icon icon, const QString& shownText, int buttons)>;
// For tests only: replaces the box; an empty function restores the real box.
void g_setMessageBoxHook(MessageBoxHook hook);

/*
 * Shows a modal message box with translated buttons, or hands the request to a hook when one is
 * set. The header is added before that choice, so a hook gets the same text as the box. The caller
 * receives the hook's value or the box's own result.
 */
#include "MessageBox.h"

#include "BoxTexts.h"
#include "WinMovable.h"
#include "settings.h"
#include "stylesheet.h"

#include <QCoreApplication>
#include <QPushButton>

namespace {
MessageBoxHook& hook()
{
    // Made on first use, so a hook can be set even while other static objects are still being
    // built.
    static MessageBoxHook h;
    return h;
}

struct ButtonText {
    QMessageBox::StandardButton button;
    const char* text;
};

// The order in which the buttons are added, and so shown.
const ButtonText kButtons[] = {
    {QMessageBox::Yes, QT_TRANSLATE_NOOP("QObject", "Yes")},
    {QMessageBox::No, QT_TRANSLATE_NOOP("QObject", "No")},
    {QMessageBox::Ok, QT_TRANSLATE_NOOP("QObject", "OK")},
    {QMessageBox::Cancel, QT_TRANSLATE_NOOP("QObject", "Cancel")},
    {QMessageBox::Abort, QT_TRANSLATE_NOOP("QObject", "Abort")},
    {QMessageBox::Retry, QT_TRANSLATE_NOOP("QObject", "Retry")},
};
}

int g_showMessageBox(QMessageBox::Icon icon, const QString& text, int buttons, bool header)
{
    QString shown = text;
    if (header)
        shown.prepend(g_messageBoxHeader());
    if (hook())
        return hook()(icon, shown, buttons);

    QMessageBox box(icon, AppSettings::productTitle(), shown, QMessageBox::NoButton, nullptr,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    WinMovable movable(&box);
    box.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    box.setStyleSheet(getStyleSheet());
    for (const ButtonText& b : kButtons) {
        // `buttons` is a set of bits: Yes | No adds those two in table order, and a bit outside
        // the table adds nothing.
        if (buttons & b.button)
            box.addButton(b.button)->setText(QCoreApplication::translate("QObject", b.text));
    }
    box.setTextFormat(Qt::RichText);
    return box.exec();
}

void g_setMessageBoxHook(MessageBoxHook h)
{
    // An empty hook brings the real box back.
    hook() = std::move(h);
}

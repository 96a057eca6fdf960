// Answers the message boxes of a widget test in place of the user and records what each box
// would have shown. Installs itself through g_setMessageBoxHook; the real box returns when the
// recorder is destroyed.
#pragma once

#include "MessageBox.h"

#include <QList>
#include <QString>

#include <functional>

struct ShownBox {
    QMessageBox::Icon icon;
    QString text;
    int buttons;
};

class MessageBoxRecorder
{
public:
    // `answer` picks the button "pressed"; by default OK.
    explicit MessageBoxRecorder(std::function<int(const ShownBox&)> answer = {})
        : answer(std::move(answer))
    {
        g_setMessageBoxHook([this](QMessageBox::Icon icon, const QString& text, int buttons) {
            shown.append({icon, text, buttons});
            return this->answer ? this->answer(shown.last()) : int(QMessageBox::Ok);
        });
    }
    ~MessageBoxRecorder() { g_setMessageBoxHook({}); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    QList<ShownBox> shown;

private:
    std::function<int(const ShownBox&)> answer;
};

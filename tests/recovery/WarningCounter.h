// Counts the warnings logged while it is in scope, by message text.
#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

class WarningCounter {
public:
    WarningCounter();
    ~WarningCounter();
    int count(const QString& message) const { return counts().value(message); }
    int total() const;

private:
    static QMap<QString, int>& counts();
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    QtMessageHandler previous;
};

// What the backup job tests share without a window: a record of every log line (to prove that a
// secret never reaches the log) and the English catalogue for the whole test program.
#pragma once

#include "catalogue.h"

#include <QMutex>
#include <QStringList>
#include <QTranslator>

#include <memory>

namespace jobtest {

// Every log line of every thread while it lives.
class LogRecorder {
public:
    LogRecorder()
    {
        instance() = this;
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            LogRecorder* self = instance();
            QMutexLocker lock(&self->mutex);
            self->lines.append(text);
        });
    }
    ~LogRecorder()
    {
        qInstallMessageHandler(previous);
        instance() = nullptr;
    }
    QStringList all()
    {
        QMutexLocker lock(&mutex);
        return lines;
    }

private:
    static LogRecorder*& instance()
    {
        static LogRecorder* current = nullptr;
        return current;
    }
    QtMessageHandler previous;
    QMutex mutex;
    QStringList lines;
};

// The English texts of the catalogue, for the whole test program.
class CatalogueEnvironment {
public:
    static void install() { catalogue() = g_installCatalogue(); }
    static void remove() { catalogue().reset(); }

private:
    static std::unique_ptr<QTranslator>& catalogue()
    {
        static std::unique_ptr<QTranslator> installed;
        return installed;
    }
};

}

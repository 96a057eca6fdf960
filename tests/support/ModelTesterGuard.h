// Qt's QAbstractItemModelTester over a model for as long as the guard lives, in Warning mode: it
// checks the model at once and again after every change the model signals, and each complaint
// it logs fails the running GoogleTest test with the complaint's text.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QtGlobal>

#include <cstring>
#include <memory>

namespace modeltest {

class ModelTesterGuard {
public:
    explicit ModelTesterGuard(QAbstractItemModel* model)
    {
        if (active()++ == 0)
            previous() = qInstallMessageHandler(&ModelTesterGuard::handle);
        tester = std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    ~ModelTesterGuard()
    {
        tester.reset();
        if (--active() == 0)
            qInstallMessageHandler(previous());
    }
    ModelTesterGuard(const ModelTesterGuard&) = delete;
    ModelTesterGuard& operator=(const ModelTesterGuard&) = delete;

private:
    static int& active()
    {
        static int count = 0;
        return count;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (context.category && std::strcmp(context.category, "qt.modeltest") == 0) {
            ADD_FAILURE() << "model tester: " << text.toStdString();
            return;
        }
        if (previous())
            previous()(type, context, text);
        else
            qt_message_output(type, context, text);
    }

    std::unique_ptr<QAbstractItemModelTester> tester;
};

}

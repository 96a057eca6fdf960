// Entry point of the headless tests that paint (PDF pages): a QGuiApplication in a temporary
// home, without a display unless the caller chose a platform, and without widgets.
#include "TestMain.h"

#include <QGuiApplication>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return testenv::runInTemporaryHome(argc, argv, [](int& c, char** v) -> std::unique_ptr<QCoreApplication> {
        return std::make_unique<QGuiApplication>(c, v);
    });
}

// Entry point of the widget tests: a QApplication in a temporary home, without a display unless
// the caller chose a platform (ctest sets QT_QPA_PLATFORM=offscreen; a run under Xvfb may set xcb).
#include "TestMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Dialogs of the toolkit's own (file choosers, ...) are widgets a test can drive, never a
    // desktop portal's window outside the process.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    return testenv::runInTemporaryHome(argc, argv, [](int& c, char** v) -> std::unique_ptr<QCoreApplication> {
        return std::make_unique<QApplication>(c, v);
    });
}

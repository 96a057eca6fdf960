#include "ProbeJob.h"

#include "AbsIOSMessageDb.h"
#include "MessageBox.h"
#include "ProbeMessageDb.h"
#include "ProgressForm.h"

#include <QDialog>

#include <cstdio>

namespace {
bool errorShown = false;
}

void g_probeRecordBoxes()
{
    // The error box would send its report to the web service.
    qunsetenv("LARKSPINDLE_WEB_HOST");
    errorShown = false;
    // An error reaches the user only as the error box: that tells an error from a cancel.
    g_setMessageBoxHook([](QMessageBox::Icon icon, const QString& text, int buttons) {
        std::printf("%s\n", text.toUtf8().constData());
        std::fflush(stdout);
        errorShown = errorShown || icon == QMessageBox::Critical;
        return (buttons & QMessageBox::Ok) ? int(QMessageBox::Ok) : int(QMessageBox::No);
    });
}

int g_probeJobStatus(int result, const ProgressForm& progress)
{
    if (result == QDialog::Accepted && !progress.cancelled)
        return 0;
    return errorShown ? 1 : 2;
}

QList<_MsgMessage*> g_probeReadAllMessages(const QString& db, const QDir& cache, const _CountryInfo& country, MsgData& model)
{
    const QString copy = g_probeCopyIntoCache(db, cache);
    const std::unique_ptr<AbsIOSMessageDb> reader = g_probeReaderFor(AbsIOSMessageDb::checkDbType(copy), cache, country, false);
    reader->messages(model, 0);
    return model.messages();
}

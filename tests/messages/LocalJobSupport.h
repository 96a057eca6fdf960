// Running the message jobs the way the main window does (form, thread, exec, wait), with the
// English catalogue and every message box recorded instead of shown.
#pragma once

#include "MessageBoxRecorder.h"
#include "ProgressForm.h"
#include "catalogue.h"

#include <QThread>
#include <QTranslator>

#include <memory>

namespace jobrun {

struct Outcome {
    int result = -1; // what exec() returned
    bool cancelled = false;
    QList<ShownBox> boxes;
};

// Builds the job on the form with `make(form)`, runs it to its end, hands the ended job to
// `inspect` (before it is destroyed) and reports what the user saw.
template <typename Make, typename Inspect>
Outcome run(Make make, Inspect inspect)
{
    const std::unique_ptr<QTranslator> catalogue = g_installCatalogue();
    MessageBoxRecorder boxes;
    ProgressForm form{QStringLiteral("job")};
    auto job = make(form);
    job->start();
    Outcome outcome;
    outcome.result = form.exec();
    job->wait();
    outcome.cancelled = form.cancelled;
    outcome.boxes = boxes.shown;
    inspect(*job);
    return outcome;
}

template <typename Make>
Outcome run(Make make)
{
    return run(make, [](const auto&) {});
}

// Closes the form the way a confirmed Cancel does; callable from the job's thread, so a test can
// cancel at an exact point of the job (the flag is set at once, the form closes soon after).
inline void cancelNow(ProgressForm& form)
{
    form.cancelled = true;
    QMetaObject::invokeMethod(&form, "done", Qt::QueuedConnection, Q_ARG(int, 0));
}

}

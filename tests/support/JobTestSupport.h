// Shared pieces of the widget tests of the backup jobs: a record of what every progress dialog
// showed while a job ran, and (JobTestLog.h) the log record and the English catalogue.
#pragma once

#include "JobTestLog.h"
#include "ProgressForm.h"

#include <QApplication>
#include <QLabel>
#include <QList>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>

#include <ostream>

namespace jobtest {

// What a progress dialog showed at one moment.
struct FormState {
    QString status;
    int bar = 0;
    QString text;
    bool cancelEnabled = true;
    bool operator==(const FormState& o) const
    {
        return status == o.status && bar == o.bar && text == o.text && cancelEnabled == o.cancelEnabled;
    }
    bool operator!=(const FormState& o) const { return !(*this == o); }
};

inline std::ostream& operator<<(std::ostream& os, const FormState& s)
{
    return os << '{' << s.status.toStdString() << ", " << s.bar << ", " << s.text.toStdString() << ", "
              << (s.cancelEnabled ? "cancelable" : "not cancelable") << '}';
}

inline FormState readForm(const ProgressForm& form)
{
    return {form.findChild<QLabel*>("lbStatus")->text(), form.findChild<QProgressBar*>("progressBar")->value(),
        form.findChild<QLabel*>("lbProgress")->text(), form.findChild<QPushButton*>("btnCancel")->isEnabled()};
}

// Watches every progress dialog of the application: before each event a dialog receives (each
// of the job's queued updates is one), what it shows is recorded when it changed, so every
// update is seen even when the job runs faster than the eye.
class ProgressWatcher : public QObject {
public:
    ProgressWatcher() { qApp->installEventFilter(this); }
    ~ProgressWatcher() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* form = qobject_cast<ProgressForm*>(watched);
        // While the form builds its widgets it already receives events.
        if (form && form->findChild<QPushButton*>("btnCancel") && form->findChild<QLabel*>("lbProgress")
            && form->findChild<QLabel*>("lbStatus") && form->findChild<QProgressBar*>("progressBar")) {
            if (event->type() == QEvent::Show)
                ++formsShown;
            const FormState state = readForm(*form);
            if (states.isEmpty() || states.last() != state)
                states.append(state);
        }
        return false;
    }

    // The progress texts shown, in order.
    QStringList texts() const
    {
        QStringList result;
        for (const FormState& s : states) {
            if (result.isEmpty() || result.last() != s.text)
                result.append(s.text);
        }
        return result;
    }

    int formsShown = 0;
    QList<FormState> states;
};

}

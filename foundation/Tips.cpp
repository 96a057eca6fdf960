#include "Tips.h"

#include "ErrorReport.h"
#include "MessageBox.h"
#include "settings.h"

void Tips::info(const QString& text)
{
    g_showMessageBox(QMessageBox::Information, text, QMessageBox::Ok, false);
}

void Tips::warning(const QString& text)
{
    g_showMessageBox(QMessageBox::Warning, text, QMessageBox::Ok, false);
}

bool Tips::question(const QString& text)
{
    return g_showMessageBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, false)
        == QMessageBox::Yes;
}

void Tips::error(const QString& message)
{
    const QString shown = QStringLiteral("An Error Occurred. <br/><br/>%1<br/><br/> Or you can contact ").arg(message)
        + AppSettings::supportAddress() + QStringLiteral(" for help.");
    g_showMessageBox(QMessageBox::Critical, shown, QMessageBox::Ok, true);
    g_sendErrorReport(message);
}

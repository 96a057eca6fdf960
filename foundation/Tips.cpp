/*
 * Maps each kind of notice to one g_showMessageBox call; only error() sets the last argument and
 * then sends a report.
 */
#include "Tips.h"

#include "BoxTexts.h"
#include "ErrorReport.h"
#include "MessageBox.h"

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
    g_showMessageBox(QMessageBox::Critical, g_errorBoxText(message), QMessageBox::Ok, true);
    // The report gets the bare message, not the framed text.
    g_sendErrorReport(message);
}

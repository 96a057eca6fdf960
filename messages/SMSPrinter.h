// Printing of chosen messages: the toolkit's print preview, from where the user prints them,
// laid out by SMSPrinterPrivacy like the PDF export.
#pragma once

#include "_MsgMessage.h"

#include <QList>
#include <QObject>

class QPrinter;

// GUI thread only.
class SMSPrinter : public QObject {
    Q_OBJECT
public:
    explicit SMSPrinter(QObject* parent = nullptr);

    // Shows the messages in a modal print preview on an A4 printer with margins of 20 points
    // (a PDF printer when no printer is installed) and returns when the dialog closes. The
    // messages belong to the caller's model and must stay alive until then.
    void printSMS(const QList<_MsgMessage*>& list);

    QList<_MsgMessage*> messages; // what the next paint request draws, in this order

public slots:
    // Paints every message afresh from page 1; the dialog asks for it for each preview
    // rendering and for the print itself.
    void onPaintRequested(QPrinter* printer);
};

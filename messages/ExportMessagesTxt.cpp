#include "ExportMessagesTxt.h"

ExportMessagesTxt::ExportMessagesTxt(QString path)
    : file(path)
    , parties(QStringLiteral("Unknown"))
{
}

void ExportMessagesTxt::init()
{
    file.open();
}

void ExportMessagesTxt::write(_MsgMessage& message)
{
    // The lines of g_exportDateText and g_exportPartyLine, from the run's kept texts.
    file.out() << "Date: " << dates.shortText(message.date) << '\n' << g_exportPartyPrefix(message)
               << parties.name(message) << '\n' << message.summary() << "\n\n";
    file.check();
}

void ExportMessagesTxt::uninit()
{
    file.close();
}

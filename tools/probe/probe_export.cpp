// `export DB --format txt|csv|html|pdf OUT [--desc] [--country CC]`: reads a message database of
// either schema and exports all its messages with ExportSMSThread, the way the main window does,
// reporting on the console (ConsoleJobReport). OUT is the job's own path: the text or CSV file, or
// the folder of the PDF or HTML files (no extension is added). It prints the job's final message,
// then "ms=T", the job's own time after the model was read. Only a PDF export makes a
// QGuiApplication (its pages are painted with the system's fonts); the others run without one.
// --desc gives the PDF and HTML files the descending order. An HTML export copies the "bubble"
// and "emoji" folders that lie beside this executable.
// Exit status: 0 after success, 1 after an error, 2 after a cancel or for bad arguments.
//
// As with `read`, only a copy of DB in a temporary cache folder is opened.
#include "ProbeCommand.h"
#include "ProbeJob.h"
#include "ProbeMessageDb.h"

#include "ExportSMSThread.h"
#include "catalogue.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {
const char kUsage[] = "usage: larkspindle-probe export DB --format txt|csv|html|pdf OUT [--desc] [--country CC]\n";

void print(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

struct ExportOptions {
    QString db;
    QString out;
    QString country;
    ExportSMSThread::FormatType format = ExportSMSThread::FormatTxt;
    bool ascending = true;
};

bool parseFormat(const QString& name, ExportSMSThread::FormatType& format)
{
    static const struct {
        const char* name;
        ExportSMSThread::FormatType format;
    } formats[] = {
        {"txt", ExportSMSThread::FormatTxt},
        {"csv", ExportSMSThread::FormatCsv},
        {"pdf", ExportSMSThread::FormatPdf},
        {"html", ExportSMSThread::FormatHtml},
    };
    for (const auto& f : formats) {
        if (name == QLatin1String(f.name)) {
            format = f.format;
            return true;
        }
    }
    return false;
}

bool parseOptions(const QStringList& arguments, ExportOptions& options)
{
    QStringList positional;
    bool formatGiven = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--format") && i + 1 < arguments.size()) {
            if (!parseFormat(arguments.at(++i), options.format))
                return false;
            formatGiven = true;
        } else if (argument == QLatin1String("--country") && i + 1 < arguments.size()) {
            options.country = arguments.at(++i);
        } else if (argument == QLatin1String("--desc")) {
            options.ascending = false;
        } else if (argument.startsWith(QLatin1String("--"))) {
            return false;
        } else {
            positional.append(argument);
        }
    }
    if (!formatGiven || positional.size() != 2)
        return false;
    options.db = positional.at(0);
    options.out = positional.at(1);
    return true;
}

int runExport(const QStringList& arguments)
{
    ExportOptions options;
    if (!parseOptions(arguments, options)) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const auto catalogue = g_installCatalogue();
    try {
        const _CountryInfo info = g_probeCountryOf(options.country);
        QTemporaryDir cache;
        if (!cache.isValid())
            throw std::runtime_error("cannot make a temporary folder");
        MsgData model;
        const QList<_MsgMessage*> messages = g_probeReadAllMessages(options.db, QDir(cache.path()), info, model);

        ConsoleJobReport progress{QStringLiteral("export")};
        ExportSMSThread job(messages, options.out, options.format, options.ascending, progress);
        QElapsedTimer timer;
        timer.start();
        const int status = progress.run(job);
        print(QStringLiteral("ms=%1").arg(timer.elapsed()));
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "larkspindle-probe: %s\n", e.what());
        return 1;
    }
}

// Painting PDF pages needs a QGuiApplication.
bool paintsPages(const QStringList& arguments)
{
    const int format = arguments.indexOf(QStringLiteral("--format"));
    return format >= 0 && format + 1 < arguments.size() && arguments.at(format + 1) == QLatin1String("pdf");
}

const bool registered = registerGuiProbeCommand({"export", "DB --format txt|csv|html|pdf OUT [--desc] [--country CC]",
    "export all messages of a message database (either schema) to a text or CSV file or a folder of PDF or\n"
    "      HTML files (the job's progress on standard error); print the job's final message and ms=T, the\n"
    "      job's own time",
    runExport}, paintsPages);
}

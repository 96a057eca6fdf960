// larkspindle-probe: runs one subcommand from the table of ProbeCommand.h.
#include "ProbeCommand.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

// Function-local so that it exists before the first static initialiser registers into it.
std::vector<ProbeCommand>& table()
{
    static std::vector<ProbeCommand> commands;
    return commands;
}

// The subcommands that may need a QGuiApplication, and how each tells from its arguments.
std::map<std::string, bool (*)(const QStringList&)>& guiCommands()
{
    // Keyed by std::string, so a lookup with argv[1] compares the text and not the pointers.
    static std::map<std::string, bool (*)(const QStringList&)> names;
    return names;
}

// Works on the raw argv because it runs before any application object exists: its answer decides
// which kind main creates.
bool needsGui(int argc, char** argv)
{
    if (argc < 2)
        return false;
    const auto found = guiCommands().find(argv[1]);
    if (found == guiCommands().end())
        return false;
    QStringList arguments;
    for (int i = 2; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return found->second(arguments);
}

int usage()
{
    std::fprintf(stderr, "usage: larkspindle-probe COMMAND [ARGS]\n\ncommands:\n");
    for (const ProbeCommand& command : probeCommands())
        std::fprintf(stderr, "  %s %s\n      %s\n", command.name, command.arguments, command.summary);
    return 2;
}

}

bool registerProbeCommand(const ProbeCommand& command)
{
    table().push_back(command);
    return true;
}

bool registerGuiProbeCommand(const ProbeCommand& command, bool (*needsGui)(const QStringList& arguments))
{
    // Only the predicate goes here; the command itself joins the common table, so the usage text
    // and the dispatch treat both kinds alike.
    guiCommands()[command.name] = needsGui;
    return registerProbeCommand(command);
}

const std::vector<ProbeCommand>& probeCommands()
{
    return table();
}

int main(int argc, char** argv)
{
    std::unique_ptr<QCoreApplication> app;
    if (needsGui(argc, argv)) {
        // Must be set before the QGuiApplication is constructed, since the constructor loads the
        // platform plugin. A variable that is set but empty counts as not set.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // Counted again from Qt's own list, because QGuiApplication takes out the options it
    // recognises.
    QStringList arguments = app->arguments();
    if (arguments.size() < 2)
        return usage();
    const QString name = arguments.at(1);
    // Drops the program and the subcommand: "larkspindle-probe backup-ls DIR" leaves just DIR for
    // run.
    arguments.remove(0, 2);
    for (const ProbeCommand& command : probeCommands()) {
        if (name == QLatin1String(command.name))
            return command.run(arguments);
    }
    return usage();
}

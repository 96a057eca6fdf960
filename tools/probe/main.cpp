// larkspindle-probe: runs one subcommand from the table of ProbeCommand.h.
#include "ProbeCommand.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace {

// Function-local so that it exists before the first static initialiser registers into it.
std::vector<ProbeCommand>& table()
{
    static std::vector<ProbeCommand> commands;
    return commands;
}

// The subcommands that need a QApplication.
std::set<std::string>& widgetCommands()
{
    static std::set<std::string> names;
    return names;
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

bool registerWidgetProbeCommand(const ProbeCommand& command)
{
    widgetCommands().insert(command.name);
    return registerProbeCommand(command);
}

const std::vector<ProbeCommand>& probeCommands()
{
    return table();
}

int main(int argc, char** argv)
{
    std::unique_ptr<QCoreApplication> app;
    if (argc >= 2 && widgetCommands().count(argv[1])) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QStringList arguments = app->arguments();
    if (arguments.size() < 2)
        return usage();
    const QString name = arguments.at(1);
    arguments.remove(0, 2);
    for (const ProbeCommand& command : probeCommands()) {
        if (name == QLatin1String(command.name))
            return command.run(arguments);
    }
    return usage();
}

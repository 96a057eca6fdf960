// larkspindle-probe: runs one subcommand from the table of ProbeCommand.h.
#include "ProbeCommand.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

// Function-local so that it exists before the first static initialiser registers into it.
std::vector<ProbeCommand>& table()
{
    static std::vector<ProbeCommand> commands;
    return commands;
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

const std::vector<ProbeCommand>& probeCommands()
{
    return table();
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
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

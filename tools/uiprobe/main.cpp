// larkspindle-uiprobe: runs one subcommand from the table of UiProbeCommand.h.
#include "UiProbeCommand.h"

#include <QApplication>

#include <cstdio>

namespace {
// Function-local so that it exists before the first static initialiser registers into it.
std::vector<UiProbeCommand>& table()
{
    static std::vector<UiProbeCommand> commands;
    return commands;
}

int usage()
{
    std::fprintf(stderr, "usage: larkspindle-uiprobe COMMAND [ARGS]\n\ncommands:\n");
    for (const UiProbeCommand& command : uiProbeCommands())
        std::fprintf(stderr, "  %s %s\n      %s\n", command.name, command.arguments, command.summary);
    return 2;
}
}

bool registerUiProbeCommand(const UiProbeCommand& command)
{
    table().push_back(command);
    return true;
}

const std::vector<UiProbeCommand>& uiProbeCommands()
{
    return table();
}

int main(int argc, char** argv)
{
    // Without a display (a server, a CI job) the window is drawn offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList arguments = app.arguments();
    if (arguments.size() < 2)
        return usage();
    const QString name = arguments.at(1);
    arguments.remove(0, 2);
    for (const UiProbeCommand& command : uiProbeCommands()) {
        if (name == QLatin1String(command.name))
            return command.run(arguments);
    }
    return usage();
}

// The subcommands of larkspindle-uiprobe, which drives the real main window. As in the probe,
// each subcommand lives in a file of its own and adds itself from a static initialiser:
//
//     static const bool registered = registerUiProbeCommand({"name", "ARGS", "what it does", run});
//
// Every subcommand runs in a QApplication: on the offscreen platform when neither
// QT_QPA_PLATFORM nor a display is set.
#pragma once

#include <QStringList>

#include <vector>

struct UiProbeCommand {
    const char* name;
    const char* arguments; // shown after the name in the usage text
    const char* summary;
    // Runs with the arguments after the subcommand's name; the result is the exit status.
    int (*run)(const QStringList& arguments);
};

// Adds a subcommand to the table; returns true so that it can initialise a static.
bool registerUiProbeCommand(const UiProbeCommand& command);
// The table, in the order the subcommands registered.
const std::vector<UiProbeCommand>& uiProbeCommands();

// The subcommands of larkspindle-probe. Each subcommand lives in a file of its own and adds
// itself to the table from a static initialiser, so a new one needs no edit anywhere else:
//
//     static const bool registered = registerProbeCommand({"name", "ARGS", "what it does", run});
#pragma once

#include <QStringList>

#include <vector>

struct ProbeCommand {
    const char* name;
    const char* arguments; // shown after the name in the usage text
    const char* summary;
    // Runs with the arguments after the subcommand's name; the result is the exit status.
    int (*run)(const QStringList& arguments);
};

// Adds a subcommand to the table; returns true so that it can initialise a static.
bool registerProbeCommand(const ProbeCommand& command);
// The same for a subcommand that paints (PDF pages): when `needsGui` says so for its arguments it
// gets a QGuiApplication, on the offscreen platform unless QT_QPA_PLATFORM names one. Every other
// run gets a QCoreApplication and needs no display.
bool registerGuiProbeCommand(const ProbeCommand& command, bool (*needsGui)(const QStringList& arguments));

// The table, in the order the subcommands registered.
const std::vector<ProbeCommand>& probeCommands();

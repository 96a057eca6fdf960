// The Qt message handler that keeps daily log files ("log-yyyyMMdd.txt") in one folder.
#pragma once

#include <QString>
#include <QtGlobal>

// Keeps the newest `keep` files of the folder (by name; every file counts, log or not), then
// installs log_output as the process's message handler.
void logsaver_install_msghandler(const QString& folder, int keep);

// Appends one line per message to the day's file: "(D hh:mm:ss) text" for debug (which also
// goes to standard output), W for warnings, C critical, F fatal (the program then aborts) and
// "(hh:mm:ss) text" for any other kind. Takes no lock: each line is one append of its own.
void log_output(QtMsgType type, const QMessageLogContext& context, const QString& message);

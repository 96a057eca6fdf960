// What the probes that run a job behind a real ProgressForm share, so they behave as the main
// window's jobs do without a user: every message box is printed to standard output instead of
// shown (a question is answered No, so a Cancel is never confirmed), no error report is sent,
// and the exit status tells success, error and cancel apart.
#pragma once

#include "MsgData.h"
#include "_CountryInfo.h"

#include <QDir>
#include <QList>
#include <QString>

class ProgressForm;

// Installs the message-box seam and clears the web host. Call before the job starts.
void g_probeRecordBoxes();
// After the job's dialog closed with `result`: 0 after a success, 1 after an error box, 2 after a
// cancel.
int g_probeJobStatus(int result, const ProgressForm& progress);
// Every message of the database (either schema, read from a copy laid out in `cache`: the given
// file is never opened), into `model`, which owns them.
QList<_MsgMessage*> g_probeReadAllMessages(const QString& db, const QDir& cache, const _CountryInfo& country, MsgData& model);

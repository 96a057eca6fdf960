// What the probes that run a job share, so they behave as the main window's jobs do without a
// user or a window: the job reports through a ConsoleJobReport (its boxes' texts printed, its
// exit status telling success, error and cancel apart), and the messages it works on come from a
// copy of the given database.
#pragma once

#include "ConsoleJobReport.h"
#include "MsgData.h"
#include "_CountryInfo.h"

#include <QDir>
#include <QList>
#include <QString>

// Every message of the database (either schema, read from a copy laid out in `cache`: the given
// file is never opened), into `model`, which owns them.
QList<_MsgMessage*> g_probeReadAllMessages(const QString& db, const QDir& cache, const _CountryInfo& country, MsgData& model);

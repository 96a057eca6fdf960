// Runs every operation of the raw reader and the carver over one file, the way a caller could:
// the hostile-file tests and the fuzz target share it. Whatever the bytes, it must return (a
// file that open() refuses gives opened = false) without a crash, a hang or a sanitizer report.
#pragma once

#include <QString>
#include <QtGlobal>

struct ExerciseResult {
    bool opened = false;
    int pages = 0;
    qint64 cells = 0;        // cells of all b-tree pages
    qint64 payloadBytes = 0; // bytes of all their payloads
    qint64 carvedRows = 0;
    qint64 deletedRows = 0;  // found by the deleted-row finder for every table
};

ExerciseResult exerciseSqliteFile(const QString& path);

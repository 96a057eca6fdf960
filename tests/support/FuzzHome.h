// A temporary home for the fuzz targets that read files the way the program does: HOME and the
// XDG folders point below it (so the program's data folder lies there too), inputs are written
// into its work folder, and a listing of everything else below it shows what an input made the
// program write outside the work folder. Removed when the program ends.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

class FuzzHome {
public:
    // Makes the home and points the environment at it; aborts when it cannot be made.
    FuzzHome();

    // The work folder, emptied and made again.
    QString freshWork();
    // Writes the bytes to the path (its folder made); aborts when it cannot.
    static void writeFile(const QString& path, const QByteArray& bytes);
    // Every entry below the home outside the work folder, with its size and modification time.
    QMap<QString, QString> outsideWork() const;
    // Aborts, naming the entries, when outsideWork differs from `before`.
    void checkNothingWrittenOutside(const QMap<QString, QString>& before) const;

private:
    QTemporaryDir home;
    QString work;
};

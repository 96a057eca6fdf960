// Start-up of the device layer. libimobiledevice is linked in, so there is no framework to load:
// the loader keeps the path it is given and always succeeds.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The path given to mobiledevice_loader_ini; empty at program start.
extern QString _uwpiTunesPath;

// Keeps uwpiTunesPath; returns 1. error and the list are not touched.
int mobiledevice_loader_ini(QString& error, const QString& uwpiTunesPath, const QStringList& arguments);
QString mobiledevice_loader_ini_uwpiTunesPath();
// The path of a helper program inside the Mac's MobileDevice framework; environment untouched.
QString mobiledevice_exe32_path(const QString& name, QProcessEnvironment& environment);
// Runs the loader with nothing; a result of 0 or less would log its error and give 0. Returns
// the loader's result: 1.
int mobiledevice_init();

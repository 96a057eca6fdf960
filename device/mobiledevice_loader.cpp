/*
 * Keeps one global path and builds the path of a helper program; no library is loaded and no file
 * is looked for.
 */
#include "mobiledevice_loader.h"

#include <QtGlobal>

QString _uwpiTunesPath;

int mobiledevice_loader_ini(QString& error, const QString& uwpiTunesPath, const QStringList& arguments)
{
    Q_UNUSED(error)
    Q_UNUSED(arguments)
    _uwpiTunesPath = uwpiTunesPath;
    // mobiledevice_init takes a result above 0 as success.
    return 1;
}

QString mobiledevice_loader_ini_uwpiTunesPath()
{
    return _uwpiTunesPath;
}

QString mobiledevice_exe32_path(const QString& name, QProcessEnvironment& environment)
{
    Q_UNUSED(environment)
    return QStringLiteral("/System/Library/PrivateFrameworks/MobileDevice.framework/Versions/A/"
                          "AppleMobileDeviceHelper.app/Contents/Resources/")
        + name;
}

int mobiledevice_init()
{
    QString error;
    // The empty path replaces one kept earlier, so a caller that needs its own path calls
    // mobiledevice_loader_ini after this.
    const int result = mobiledevice_loader_ini(error, QString(), QStringList());
    // The device layer shows nothing; a loader that could fail would leave its reason in the log.
    if (result <= 0) {
        qWarning("mobiledevice_init: %s", qUtf8Printable(error));
        return 0;
    }
    return result;
}

/*
 * Loads the style text from the program's resources on demand; an empty string doubles as the "not
 * loaded yet" mark.
 */
#include "stylesheet.h"

#include <QFile>

namespace {
QString g_styleSheet;
}

QString getStyleSheet()
{
    if (g_styleSheet.isEmpty()) {
        QFile file(QStringLiteral(":style.css"));
        if (file.open(QIODevice::ReadOnly))
            g_styleSheet = QString::fromUtf8(file.readAll());
    }
    return g_styleSheet;
}

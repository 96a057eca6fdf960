#include "settings.h"

QString AppSettings::productId()
{
    return QStringLiteral("5E2F0C7D4B9A13E6F8D2C05A7B3E9F1D");
}

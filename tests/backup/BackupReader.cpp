/*
 * Runs the Python reader script in a chosen mode and parses the JSON object it prints. When its
 * output is no JSON object, callers get an empty one.
 */
#include "BackupReader.h"

#include "BackupTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace backuptest {

namespace {
QJsonObject runReader(const QStringList& arguments)
{
    return QJsonDocument::fromJson(run("python3", QStringList {QStringLiteral(LARK_READ_BACKUP)} + arguments)).object();
}
}

QJsonObject readBackup(const QString& folder, const QString& password)
{
    QStringList arguments {"manifest", folder};
    // Without a password the argument is left out altogether, not passed as an empty string.
    if (!password.isEmpty())
        arguments << password;
    return runReader(arguments);
}

QMap<QString, QJsonObject> recordsById(const QJsonObject& reading)
{
    QMap<QString, QJsonObject> byId;
    // If a file id occurs twice, the later record replaces the earlier one.
    for (const QJsonValue& record : reading.value("records").toArray())
        byId.insert(record.toObject().value("file_id").toString(), record.toObject());
    return byId;
}

QJsonObject treeDigest(const QString& folder)
{
    return runReader({"tree", folder});
}

}

/*
 * Encodes and decodes file names in two percent schemes and copies folder trees; opening, removal
 * and the data folder are passed on to other helpers. A copy starts in cpr(), which makes the
 * target and takes its canonical path, then recurses through cprEntry(), one call per file or
 * folder. That path travels down unchanged, so each source folder can be compared with it. The
 * first failure ends the whole copy, and files copied before it stay.
 */
#include "pathutil.h"

#include "data_path_util.h"
#include "platform.h"
#include "textutil.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
// The anchors make the whole name count: "con" matches in any case, "CONSOLE" does not.
const QString kDeviceNamePattern = QStringLiteral(
    "^((?:CON)|(?:PRN)|(?:AUX)|(?:CLOCK\\$)|(?:NUL)|(?:COM1)|(?:COM2)|(?:COM3)|(?:COM4)|(?:COM5)|(?:COM6)|"
    "(?:COM7)|(?:COM8)|(?:COM9)|(?:LPT1))$");

QRegularExpression deviceNameExpression()
{
    return QRegularExpression(kDeviceNamePattern, QRegularExpression::CaseInsensitiveOption);
}

QString percentByte(uchar byte)
{
    // The first percent sign stays literal and %1 takes two hexadecimal digits: a line feed, byte
    // 10, becomes %0a.
    return QStringLiteral("%%1").arg(uint(byte), 2, 16, QLatin1Char('0'));
}

QString percentCharacter(const QRegularExpressionMatch& match)
{
    return percentByte(uchar(match.captured(0).at(0).unicode()));
}

QString decodedCharacter(const QRegularExpressionMatch& match)
{
    const uint code = match.captured(1).toUInt(nullptr, 16);
    // A decoded NUL is dropped alone, so a%00b gives ab; decodeFileName() cuts there and gives a.
    return code == 0 ? QString() : QString(QChar(char16_t(code)));
}

// `into` is the canonical path of the folder the whole copy goes into.
bool cprEntry(const QFileInfo& source, QDir target, const QString& into, QString* error,
    const pathutil::CopyFileSeen& fileSeen)
{
    // The caller passes the inner folder down without making it, so it is made here when its first
    // entry arrives.
    if (!target.exists())
        QDir().mkpath(target.absolutePath());

    // isFile() follows links, so a link to a file is handled here and not by the folder rules
    // below.
    if (source.isFile()) {
        if (fileSeen)
            fileSeen(source);
        const QFileInfo destination(target.absoluteFilePath(source.fileName()));
        if (destination.exists() || destination.isSymLink())
            return true;
        QFile file(source.absoluteFilePath());
        if (file.copy(destination.absoluteFilePath()))
            return true;
        if (error)
            *error = file.errorString();
        return false;
    }
    // A link to a folder is left alone, so a copy never reaches outside the source tree; nor is
    // the copy's own folder copied when it lies in the source, or the copy would feed itself.
    if (!source.isDir() || source.isSymLink() || source.canonicalFilePath() == into)
        return true;

    // A link where the copy's folder would go may lead anywhere: what it leads to is not ours
    // to write into.
    const QFileInfo inner(target.absoluteFilePath(source.fileName()));
    if (inner.isSymLink())
        return true;
    const QFileInfoList entries
        = QDir(source.absoluteFilePath()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (!cprEntry(entry, QDir(inner.absoluteFilePath()), into, error, fileSeen))
            return false;
    }
    return true;
}
}

QDir pathutil::sysDataDir()
{
    return QDir(g_platformAppSupportDir());
}

QString pathutil::encodeFileName(const QString& name)
{
    static const QRegularExpression device = deviceNameExpression();
    const QByteArray bytes = name.toUtf8();
    // Letters and digits normally pass unencoded, so the second list forces them: NUL becomes
    // %4E%55%4C.
    if (device.match(name).hasMatch())
        return QString::fromLatin1(bytes.toPercentEncoding(QByteArray(), "cCoOnNpPrRaAuUxXlLkKmMtT123456789$"));
    // The percent sign is not among the kept characters, so 100% becomes 100%25 and decodes back.
    return QString::fromLatin1(bytes.toPercentEncoding(" `~!@#$^&()-=_+[]{};',."));
}

QString pathutil::decodeFileName(const QString& name)
{
    QByteArray bytes = QByteArray::fromPercentEncoding(name.toUtf8());
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

QString pathutil::encodeFileNameWin(const QString& name)
{
    if (deviceNameExpression().match(name).hasMatch()) {
        QString result;
        for (const char byte : name.toUtf8())
            result += percentByte(uchar(byte));
        return result;
    }
    static const QRegularExpression reserved(QStringLiteral("[%\\\\/:*?\"<>|\\n\\r\\t]"));
    return rx_replace(name, reserved, percentCharacter);
}

QString pathutil::decodeFileNameWin(const QString& name)
{
    static const QRegularExpression escaped(QStringLiteral("%([0-9a-fA-F]{2})"));
    return rx_replace(name, escaped, decodedCharacter);
}

void pathutil::open(const QString& path)
{
    g_platformOpen(path);
}

void pathutil::rmpath(const QString& folder)
{
    g_delDirCascade(folder);
}

bool pathutil::cpr(const QString& source, QDir target, QString* error, const CopyFileSeen& fileSeen)
{
    // The target must exist before canonicalFilePath() is asked, which is empty for a missing
    // path; copying /a into /a/b relies on it to skip /a/b.
    if (!target.exists())
        QDir().mkpath(target.absolutePath());
    return cprEntry(QFileInfo(source), target, QFileInfo(target.absolutePath()).canonicalFilePath(), error, fileSeen);
}

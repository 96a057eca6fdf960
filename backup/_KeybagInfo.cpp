/*
 * Reads a keybag, unlocks it with a password and unwraps further keys with the result. parseKeybag
 * sorts the bytes into attributes and class-key records; unlockWithPasscode derives one key from
 * those attributes and adds an unwrapped key to the records it can open; unwrapKeyForClass works
 * from these stored keys. The calls must come in that order, since the state they share lives in
 * the _KeybagInfo passed between them.
 */
#include "_KeybagInfo.h"

#include "Pbkdf2.h"
#include "QOpenSSLEVPAES.h"

#include <QCoreApplication>
#include <QtEndian>

#include <stdexcept>

const QString CLASSKEY_TAGS = QStringLiteral("CLAS WRAP WPKY KTYP PBKY");

namespace {
const QString kUuid = QStringLiteral("UUID");
const QString kWrap = QStringLiteral("WRAP");
const QString kClass = QStringLiteral("CLAS");
const QString kWrappedKey = QStringLiteral("WPKY");
const QString kKey = QStringLiteral("KEY");
// The bit of a record's "WRAP" that says its class key is wrapped with the password key.
constexpr quint32 kWrappedWithPasscode = 2;

quint32 bigEndian32(const QByteArray& value)
{
    if (value.size() < 4)
        return 0;
    return qFromBigEndian<quint32>(value.constData());
}

// The detail is inserted untranslated into a translated sentence. toStdString encodes it as UTF-8,
// so what() has to be decoded that way.
[[noreturn]] void throwDamaged(const char* detail)
{
    throw std::runtime_error(QCoreApplication::translate("_KeybagInfo", "The keybag of this backup is damaged (%1).")
                                 .arg(QString::fromUtf8(detail))
                                 .toStdString());
}

// An iteration count as the keybag gives it, refused when it could not come from a phone.
int iterationCount(const QMap<QString, QByteArray>& attributes, const QString& tag)
{
    const QByteArray value = attributes.value(tag);
    const quint32 count = bigEndian32(value);
    if (value.size() < 4 || count == 0)
        throwDamaged("no iteration count");
    // The limit also fits in an int, so the cast below cannot turn a large count negative.
    if (count > kMaxKeybagIterations)
        throwDamaged("the iteration count is too large");
    return int(count);
}

QByteArray passwordKey(const QByteArray& passcode, const _KeybagInfo& keybag)
{
    const auto& attributes = keybag.attributes;
    // Both counts are checked before any work is done.
    const bool twoStages = attributes.contains(QStringLiteral("DPIC")) && attributes.contains(QStringLiteral("DPSL"));
    const int sha256Iterations = twoStages ? iterationCount(attributes, QStringLiteral("DPIC")) : 0;
    const int sha1Iterations = iterationCount(attributes, QStringLiteral("ITER"));
    // Holds the input of the SHA-1 stage: the password itself, or the 32-byte SHA-256 result that
    // replaces it.
    QByteArray secret = passcode;
    if (twoStages) {
        secret = g_pbkdf2Hmac(
            Pbkdf2Digest::Sha256, passcode, attributes.value(QStringLiteral("DPSL")), sha256Iterations, 32);
        if (secret.isEmpty())
            throwDamaged("the password key cannot be derived");
    }
    // 32 bytes long, which makes aeswrap choose AES-256.
    const QByteArray key
        = g_pbkdf2Hmac(Pbkdf2Digest::Sha1, secret, attributes.value(QStringLiteral("SALT")), sha1Iterations, 32);
    if (key.isEmpty())
        throwDamaged("the password key cannot be derived");
    return key;
}

bool isPasscodeWrapped(const _KeybagPros& record)
{
    // WRAP is tested as a set of bits: 3 includes bit 2 and passes, 1 does not. A record without
    // WRAP reads as 0 and is passed over.
    return record.contains(kWrappedKey) && (record.getInt32(kWrap) & kWrappedWithPasscode) != 0;
}
}

quint32 _KeybagPros::getInt32(const QString& tag) const
{
    return bigEndian32(value(tag));
}

_KeybagInfo parseKeybag(const QByteArray& data)
{
    _KeybagInfo keybag;
    _KeybagPros current;
    qsizetype pos = 0;
    // Tag and length take 8 bytes, so a shorter rest cannot hold another item.
    while (data.size() - pos >= 8) {
        const QString tag = QString::fromLatin1(data.constData() + pos, 4);
        const quint32 length = qFromBigEndian<quint32>(data.constData() + pos + 4);
        pos += 8;
        // Compared with the bytes left instead of being added to pos, so a huge length cannot
        // overflow a sum.
        if (length > quint64(data.size() - pos))
            break;
        const QByteArray value = data.mid(pos, qsizetype(length));
        pos += qsizetype(length);

        // The first UUID and the first WRAP describe the keybag itself. For example, UUID, WRAP,
        // SALT, UUID, CLAS, WRAP puts the first three in the attributes and the last three in one
        // record.
        if (tag == kUuid && !keybag.attributes.contains(kUuid)) {
            keybag.attributes.insert(tag, value);
        } else if (tag == kWrap && !keybag.attributes.contains(kWrap)) {
            keybag.attributes.insert(tag, value);
        } else if (tag == kUuid) {
            current = _KeybagPros();
            current.insert(tag, value);
        } else if (CLASSKEY_TAGS.contains(tag)) {
            current.insert(tag, value);
        } else {
            keybag.attributes.insert(tag, value);
        }
        // Stored again after each item once the class is known, so the last record needs no end
        // marker: a WPKY after CLAS replaces the earlier copy with a fuller one. If two records
        // name the same class, the later one stays.
        if (current.contains(kClass))
            keybag.classKeys.insert(int(current.getInt32(kClass)), current);
    }
    return keybag;
}

bool unlockWithPasscode(const QByteArray& passcode, _KeybagInfo& keybag)
{
    bool anyWrapped = false;
    for (const _KeybagPros& record : std::as_const(keybag.classKeys))
        anyWrapped = anyWrapped || isPasscodeWrapped(record);
    // Without such a record every password would "unlock" the keybag.
    if (!anyWrapped)
        throwDamaged("no class key is protected by the password");

    // The slow step, done once for all records.
    const QByteArray key = passwordKey(passcode, keybag);
    for (_KeybagPros& record : keybag.classKeys) {
        if (!isPasscodeWrapped(record))
            continue;
        const QByteArray classKey = QOpenSSLEVPAES::aeswrap(key, record.value(kWrappedKey), false);
        if (classKey.isEmpty())
            return false;
        record.insert(kKey, classKey);
    }
    return true;
}

QByteArray unwrapKeyForClass(const _KeybagInfo& keybag, int protectionClass, const QByteArray& wrappedKey)
{
    const auto record = keybag.classKeys.constFind(protectionClass);
    if (record == keybag.classKeys.cend() || wrappedKey.size() != 40)
        return {};
    // A record that was not unlocked has no KEY; value() then gives an empty array, whose length
    // aeswrap refuses.
    return QOpenSSLEVPAES::aeswrap(record->value(kKey), wrappedKey, false);
}

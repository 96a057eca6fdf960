// The keybag of an encrypted backup (Manifest.plist "BackupKeyBag"): the keybag's attributes
// and one class key per data-protection class, each wrapped with a key derived from the backup
// password. Unlocking derives that key and unwraps the class keys, which is also the password
// check; the class keys then unwrap the Manifest.db key and every file key.
//
// Format: items of a 4-character tag, a big-endian 32-bit length and the value, up to the end of
// the data. The attributes come first; every "UUID" after the first opens a class-key record.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The tags that belong to a class-key record; every other tag is an attribute.
extern const QString CLASSKEY_TAGS;

// The iteration counts a keybag may ask for. Phones use 10,000,000 for the SHA-256 stage; far
// larger counts only come from damaged or hostile keybags and would hold the program for hours.
constexpr quint32 kMaxKeybagIterations = 50000000;

// One class-key record: its tags ("UUID", "CLAS", "WRAP", "WPKY", "KTYP", "PBKY") and, after an
// unlock, "KEY": the unwrapped class key.
struct _KeybagPros : QMap<QString, QByteArray> {
    // The first 4 bytes of the tag's value as a big-endian number; 0 when the tag is absent or
    // shorter than 4 bytes.
    quint32 getInt32(const QString& tag) const;
};

struct _KeybagInfo {
    QMap<QString, QByteArray> attributes;
    QMap<int, _KeybagPros> classKeys; // by class number
};

// Never fails: an item whose length runs past the end of the data ends the parse, so nothing is
// read beyond it.
_KeybagInfo parseKeybag(const QByteArray& data);

// Derives the password key (PBKDF2-HMAC-SHA256 over "DPSL"/"DPIC" first when the keybag has both,
// then PBKDF2-HMAC-SHA1 over "SALT"/"ITER") and unwraps every class key wrapped with it, storing
// each as "KEY". False for a wrong password (the first unwrap fails its integrity check; records
// before it keep their "KEY"). Throws std::runtime_error for a keybag that cannot check any
// password: an iteration count missing, 0 or above kMaxKeybagIterations, or no class key
// wrapped with the password key.
bool unlockWithPasscode(const QByteArray& passcode, _KeybagInfo& keybag);

// Unwraps a 40-byte wrapped key (the 4 class bytes already removed) with the unlocked key of
// the class. Empty when the class is unknown or not unlocked, the key is not 40 bytes long or
// its integrity check fails.
QByteArray unwrapKeyForClass(const _KeybagInfo& keybag, int protectionClass, const QByteArray& wrappedKey);

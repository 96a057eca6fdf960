// Writing a file out of a backup: through a temporary name in the destination's folder that
// replaces the destination only when everything was written, so a failure never leaves a
// partial file under the real name. Shared by the plain copy, the decryption and the
// encryption of backed-up files and by the Manifest.db snapshot.
#pragma once

#include <QFileDevice>
#include <QSaveFile>
#include <QString>

#include <functional>

class QIODevice;

namespace BackupFileOutput {
// Owner-only permissions, for the program's copies of a user's manifests.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Opens `out` on `path`. With makeFolder the destination's folder is made when missing; with
// `permissions` the temporary file gets them before anything is written. Throws
// std::runtime_error "can not create %1. %2".
void openThrow(QSaveFile& out, const QString& path, bool makeFolder, QFileDevice::Permissions permissions = {});

// Copies the input to its end in blocks of 8192 bytes, calling afterBlock (when set) with the
// bytes done after each block. Throws "read %1 failed. %2" or "write %1 failed. %2".
void copyBlocksThrow(QIODevice& input, const QString& inputPath, QSaveFile& out,
    const std::function<void(qint64 done)>& afterBlock = {});

// Puts the written file in place. Throws "write %1 failed. %2".
void commitThrow(QSaveFile& out);
}

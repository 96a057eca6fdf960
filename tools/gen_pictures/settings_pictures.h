// The pictures of the boxes that tell the user what to change on the phone or the computer: the
// phone's "Trust This Computer?" question, its iCloud Backup switch turned off, and the computer
// backup's "Encrypt iPhone backup" box unticked. Drawn, with the system's sans-serif font.
#pragma once

#include <QImage>

QImage drawTrustQuestion();
QImage drawICloudBackupOff();
QImage drawBackupEncryptionOff();

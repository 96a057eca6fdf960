// The mobilebackup2 client's pure pieces: the restore options it sends, the status codes it
// answers hook results with, the size text of an upload and the message a failed run shows.
#pragma once

#include "backup2tool_req.h"

#include "PlistCFType.h"

#include <QString>

// The options dictionary of a Restore request, keys in the order the phone gets them.
PlistCFType g_backup2RestoreOptions(const _backup2tool_req& request);
// The status code that reports a hook's QFileDevice::FileError to the phone: 0 stays 0, 2 (read)
// becomes -6 and 17 -7 (the phone's names for a missing and an existing file), n becomes -n.
int g_backup2StatusCode(int hookResult);
// "999 Bytes", "1.0 KB", "1.5 MB", "2.0 GB", "1.0 TB": decimal units, one decimal.
QString g_backup2SizeText(qint64 bytes);
// The text of a run that ended with a non-zero result: "error code:N. ", advice by the error's
// class, then "<br/><br/>" and the error text when there is one. The error text is already HTML
// (its outside parts encoded where they entered it).
QString g_backup2ErrorMessage(backup2tool_op op, int result, const QString& errorText);
// Where the class -37 advice links to (the tutorial on turning Find My iPhone off).
QString g_backup2FindMyTutorialLink();
// A link with the (already HTML) text to a page of the program's web service, the product id as
// its query; only the text without a web host.
QString g_webServiceLink(const QString& path, const QString& html);

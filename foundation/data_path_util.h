// Where the program keeps its own files: the base folder, the redirect file that may move the
// data elsewhere, the data folder named by the product identifier and its "local_databases"
// folder; and the small file helpers every subsystem uses.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

// The user's application-support folder (the XDG data folder on Linux).
QDir g_osAppDir();
// "LarkSpindle" in the application-support folder: the base folder when no redirect names another.
QString g_defaultSaveDirPath();
// The base folder that the redirect file names, when it exists; else an empty string.
QString g_dataSaveDirLink();
// Writes the redirect file (replacing its contents); nothing happens when it cannot be written.
void g_setDataSaveDirLink(const QString& base);
// The data folder, made when missing. Its path is worked out by the first call and kept.
QDir g_dataSaveDir();
// "local_databases" in the data folder, made when missing.
QDir g_localDbDir();

// Deletes a folder with its contents. A symbolic link is removed as a link and never followed,
// so a link to a folder elsewhere leaves that folder's contents alone. Hidden entries stay, and
// the folder with them.
void g_delDirCascade(const QString& folder);
// The path itself when nothing exists there, else the first free "name(N).suffix" beside it.
QString g_getValidFilePath(const QString& path);
// Hands a file, folder or web link to the system, as one argument and without a shell.
void g_openFileOrFolder(const QString& path);
void g_openLink(const QString& url);
// The name without the characters a file name cannot hold, trimmed at both ends.
QString g_formatFileName(const QString& name);
// Lower-case hexadecimal MD5 of the text's UTF-8 bytes.
QString g_pathHash(const QString& text);
QString g_md5(const QString& text);
// Lower-case hexadecimal MD5 of the bytes; with dashed, in groups of 8-4-4-4-12 joined by "-".
QString g_md5(const QByteArray& data, bool dashed);

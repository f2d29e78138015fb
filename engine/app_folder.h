// The application's own folder: session files, lists and settings live there.
#pragma once

#include <QString>

// The folder, created on first use: the platform's application-data folder,
// or the one set below.
QString applicationFolder();
// The path of a file in the application folder.
QString applicationFilePath(const QString &name);
// Points the application folder elsewhere (tests); an empty path restores the default.
void setApplicationFolder(const QString &folder);

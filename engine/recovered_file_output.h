// Where a found file is written under the recovery target, and the opening
// and closing of that output that every engine shares: a file that is not
// recovered whole leaves nothing behind.
#pragma once

#include <QFile>
#include <QString>

// The path under the target's "DqRecoveredFiles" folder for a found file's
// "/"-separated path; it never leads out of that folder.
QString recoveredFilePath(const QString &targetFolder, const QString &relativePath);

// Creates the output's folder and opens it in `mode`; when that fails the
// folder is created again and the open tried once more.
bool openRecoveredFile(QFile *output, QIODevice::OpenMode mode);

// Flushes and closes the output. When the copy did not succeed, or the file
// could not be written out whole, the output is removed and false answered.
bool finishRecoveredFile(QFile *output, bool copied);

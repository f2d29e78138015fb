// Turns the path of a found file into a path under a recovery target. Names
// come off a disk or a session file, so none of them may lead out of the target.
#pragma once

#include <QString>
#include <QStringList>

// One name made safe as a single path component: "/" and NUL become "_",
// "." and ".." become "_." and "_..". An empty name stays empty.
QString safePathComponent(const QString &name);

// `targetFolder` followed by the safe form of each component; empty components
// are dropped. The answer always lies strictly inside `targetFolder`.
QString safeOutputPath(const QString &targetFolder, const QStringList &components);
// The same for a path whose components are separated by "/".
QString safeOutputPath(const QString &targetFolder, const QString &relativePath);

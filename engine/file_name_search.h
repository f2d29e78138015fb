// The results page's name filter: the files found so far whose name matches.
#pragma once

#include <QVector>
#include <QString>

#include <functional>

class FoundFileRegistry;
class VFSFileNode;

// The registered files whose name holds `wildcard` (* and ? as in a shell,
// any case) anywhere in it, in the registry's order. `progress` hears the
// share of the files looked at, in percent, each time it grows.
QVector<VFSFileNode *> findFilesByName(const FoundFileRegistry &registry, const QString &wildcard,
                                     const std::function<void(int percent)> &progress = nullptr);

// Every file record of the current wizard by its start offset on the volume.
// The engines and the session loader add to it on the worker while the name
// filter reads it on the GUI thread; it shares vfsTreeLock() with the tree.
#pragma once

#include <QList>
#include <QMultiHash>

class VFSFileNode;

class FoundFileRegistry {
public:
  // Equal offsets are kept side by side.
  void insert(quint64 startOffset, VFSFileNode *file);
  // Replaces every record of the offset by this one.
  void replace(quint64 startOffset, VFSFileNode *file);
  bool contains(quint64 startOffset) const;
  int size() const;
  QList<VFSFileNode *> files() const;
  // Forgets the records; the tree owns them.
  void clear();

private:
  QMultiHash<quint64, VFSFileNode *> files_;
};

extern FoundFileRegistry foundFileRegistry;

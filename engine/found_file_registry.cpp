#include "engine/found_file_registry.h"

#include "engine/vfs_tree.h"

#include <QReadLocker>
#include <QWriteLocker>

FoundFileRegistry foundFileRegistry;

void FoundFileRegistry::insert(quint64 startOffset, VFSFileNode *file)
{
  QWriteLocker lock(&vfsTreeLock());
  files_.insert(startOffset, file);
}

void FoundFileRegistry::replace(quint64 startOffset, VFSFileNode *file)
{
  QWriteLocker lock(&vfsTreeLock());
  files_.remove(startOffset);
  files_.insert(startOffset, file);
}

bool FoundFileRegistry::contains(quint64 startOffset) const
{
  QReadLocker lock(&vfsTreeLock());
  return files_.contains(startOffset);
}

int FoundFileRegistry::size() const
{
  QReadLocker lock(&vfsTreeLock());
  return files_.size();
}

QList<VFSFileNode *> FoundFileRegistry::files() const
{
  QReadLocker lock(&vfsTreeLock());
  return files_.values();
}

void FoundFileRegistry::clear()
{
  QWriteLocker lock(&vfsTreeLock());
  files_.clear();
}

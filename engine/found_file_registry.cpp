#include "engine/found_file_registry.h"

#include "engine/vfs_tree.h"

#include <QReadLocker>
#include <QWriteLocker>

#include <algorithm>

FoundFileRegistry foundFileRegistry;

namespace {

// The index keeps at least twice as many slots as entries, so a search ends
// at an empty slot after a few steps.
const size_t kFirstSlotCount = 64;

}  // namespace

size_t FoundFileRegistry::firstSlot(quint64 startOffset) const
{
  // Offsets are multiples of sectors or blocks: mix the bits before masking.
  quint64 mixed = startOffset * 0x9E3779B97F4A7C15ULL;
  mixed ^= mixed >> 29;
  return static_cast<size_t>(mixed) & (slots_.size() - 1);
}

void FoundFileRegistry::addToIndex(quint32 entry)
{
  size_t slot = firstSlot(entries_[entry].startOffset);
  while (slots_[slot] != 0)
    slot = (slot + 1) & (slots_.size() - 1);
  slots_[slot] = entry + 1;
}

void FoundFileRegistry::rebuildIndex(size_t slotCount)
{
  slots_.assign(slotCount, 0);
  for (size_t i = 0; i < entries_.size(); i++)
    addToIndex(static_cast<quint32>(i));
}

bool FoundFileRegistry::containsLocked(quint64 startOffset) const
{
  if (slots_.empty())
    return false;
  for (size_t slot = firstSlot(startOffset); slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1)) {
    const Entry &entry = entries_[slots_[slot] - 1];
    if (entry.startOffset == startOffset && entry.file != nullptr)
      return true;
  }
  return false;
}

void FoundFileRegistry::insertLocked(quint64 startOffset, VFSFileNode *file)
{
  entries_.push_back(Entry{startOffset, file});
  if (entries_.size() * 2 > slots_.size())
    rebuildIndex(std::max(kFirstSlotCount, slots_.size() * 2));
  else
    addToIndex(static_cast<quint32>(entries_.size() - 1));
}

void FoundFileRegistry::insert(quint64 startOffset, VFSFileNode *file)
{
  QWriteLocker lock(&vfsTreeLock());
  insertLocked(startOffset, file);
}

void FoundFileRegistry::replace(quint64 startOffset, VFSFileNode *file)
{
  QWriteLocker lock(&vfsTreeLock());
  if (!slots_.empty()) {
    for (size_t slot = firstSlot(startOffset); slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1)) {
      Entry &entry = entries_[slots_[slot] - 1];
      if (entry.startOffset == startOffset && entry.file != nullptr) {
        entry.file = nullptr;
        replaced_++;
      }
    }
  }
  insertLocked(startOffset, file);
  compactIfSparse();
}

void FoundFileRegistry::compactIfSparse()
{
  if (replaced_ * 2 < entries_.size())
    return;
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry &entry) { return entry.file == nullptr; }),
                 entries_.end());
  replaced_ = 0;
  rebuildIndex(slots_.size());
}

bool FoundFileRegistry::contains(quint64 startOffset) const
{
  QReadLocker lock(&vfsTreeLock());
  return containsLocked(startOffset);
}

int FoundFileRegistry::size() const
{
  QReadLocker lock(&vfsTreeLock());
  return static_cast<int>(entries_.size() - replaced_);
}

QList<VFSFileNode *> FoundFileRegistry::files() const
{
  QReadLocker lock(&vfsTreeLock());
  QList<VFSFileNode *> files;
  files.reserve(static_cast<int>(entries_.size() - replaced_));
  for (const Entry &entry : entries_)
    if (entry.file != nullptr)
      files.append(entry.file);
  return files;
}

void FoundFileRegistry::clear()
{
  QWriteLocker lock(&vfsTreeLock());
  std::vector<Entry>().swap(entries_);
  std::vector<quint32>().swap(slots_);
  replaced_ = 0;
}

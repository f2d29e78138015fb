/*
 * Records are appended to an array, and a hash index with linear probing leads from a start offset
 * to their positions. Both insert and replace prepare a larger index under the read lock if one is
 * due, then take the write lock to append the entry and put the index in place. Lookups walk from
 * an offset's first slot to the first empty one, passing over replaced entries.
 */
#include "engine/found_file_registry.h"

#include <QReadLocker>
#include <QWriteLocker>

#include <algorithm>

namespace {

// The index keeps at least twice as many slots as entries, so a search ends
// at an empty slot after a few steps.
const size_t kFirstSlotCount = 64;

}  // namespace

// The mask needs a slot count that is a power of two, which starting at 64 and doubling ensures,
// and an index that isn't empty.
size_t FoundFileRegistry::firstSlot(const std::vector<quint32> &index, quint64 startOffset)
{
  // Offsets are multiples of sectors or blocks: mix the bits before masking.
  quint64 mixed = startOffset * 0x9E3779B97F4A7C15ULL;
  // Multiplying leaves the low zero bits of an offset zero: without this shift every multiple of
  // 512 would begin at slot 0 of 64.
  mixed ^= mixed >> 29;
  return static_cast<size_t>(mixed) & (index.size() - 1);
}

void FoundFileRegistry::addToIndex(std::vector<quint32> &index, quint32 entry) const
{
  // Entries of equal offset simply take the next free slots. The loop ends only because the index
  // always has empty ones.
  size_t slot = firstSlot(index, entries_[entry].startOffset);
  while (index[slot] != 0)
    slot = (slot + 1) & (index.size() - 1);
  index[slot] = entry + 1;
}

void FoundFileRegistry::rebuildIndex(size_t slotCount)
{
  slots_.assign(slotCount, 0);
  for (size_t i = 0; i < entries_.size(); i++)
    addToIndex(slots_, static_cast<quint32>(i));
}

FoundFileRegistry::GrownIndex FoundFileRegistry::growIndexAhead() const
{
  GrownIndex grown;
  QReadLocker lock(&lock_);
  // With 64 slots the 32nd entry still fits (32 * 2 = 64); the 33rd calls for 128. An empty result
  // means no growth is due.
  if ((entries_.size() + 1) * 2 <= slots_.size())
    return grown;
  grown.index.assign(std::max(kFirstSlotCount, slots_.size() * 2), 0);
  grown.entryCount = entries_.size();
  for (size_t i = 0; i < entries_.size(); i++)
    addToIndex(grown.index, static_cast<quint32>(i));
  return grown;
}

bool FoundFileRegistry::containsLocked(quint64 startOffset) const
{
  if (slots_.empty() || entries_.empty() || startOffset > highestOffset_)
    return false;
  for (size_t slot = firstSlot(slots_, startOffset); slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1)) {
    const Entry &entry = entries_[slots_[slot] - 1];
    if (entry.startOffset == startOffset && entry.file != nullptr)
      return true;
  }
  return false;
}

void FoundFileRegistry::insertLocked(quint64 startOffset, VFSFileNode *file, GrownIndex &grown)
{
  // The first entry sets the mark outright, which also overwrites one left from before a clear().
  if (entries_.empty() || startOffset > highestOffset_)
    highestOffset_ = startOffset;
  entries_.push_back(Entry{startOffset, file});
  if (entries_.size() * 2 <= slots_.size()) {
    addToIndex(slots_, static_cast<quint32>(entries_.size() - 1));
    return;
  }
  // The prepared index serves only if it covers every entry but the new one and has the size
  // wanted now.
  const size_t slotCount = std::max(kFirstSlotCount, slots_.size() * 2);
  // Another writer may have come between: then the index is built here.
  if (grown.entryCount + 1 == entries_.size() && grown.index.size() == slotCount) {
    slots_.swap(grown.index);
    addToIndex(slots_, static_cast<quint32>(entries_.size() - 1));
  } else {
    rebuildIndex(slotCount);
  }
}

void FoundFileRegistry::insert(quint64 startOffset, VFSFileNode *file)
{
  // Declared before the lock and so destroyed after it, which is what frees the old index with the
  // lock released.
  GrownIndex grown = growIndexAhead();
  QWriteLocker lock(&lock_);
  insertLocked(startOffset, file, grown);
}

void FoundFileRegistry::replace(quint64 startOffset, VFSFileNode *file)
{
  GrownIndex grown = growIndexAhead();
  QWriteLocker lock(&lock_);
  if (!slots_.empty()) {
    // The walk goes on after a match, since several records may share the offset.
    for (size_t slot = firstSlot(slots_, startOffset); slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1)) {
      Entry &entry = entries_[slots_[slot] - 1];
      if (entry.startOffset == startOffset && entry.file != nullptr) {
        // The slot stays taken: emptying it would cut off entries further along the same probe.
        entry.file = nullptr;
        replaced_++;
      }
    }
  }
  insertLocked(startOffset, file, grown);
  compactIfSparse();
}

void FoundFileRegistry::compactIfSparse()
{
  // Replacing the only record leaves two entries, one without a file: 1 * 2 is not below 2, so it
  // compacts to one.
  if (replaced_ * 2 < entries_.size())
    return;
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry &entry) { return entry.file == nullptr; }),
                 entries_.end());
  replaced_ = 0;
  // Erasing shifts the entry numbers, so every slot has to be worked out anew.
  rebuildIndex(slots_.size());
}

bool FoundFileRegistry::contains(quint64 startOffset) const
{
  QReadLocker lock(&lock_);
  return containsLocked(startOffset);
}

int FoundFileRegistry::size() const
{
  QReadLocker lock(&lock_);
  return static_cast<int>(entries_.size() - replaced_);
}

QList<VFSFileNode *> FoundFileRegistry::files() const
{
  QReadLocker lock(&lock_);
  QList<VFSFileNode *> files;
  files.reserve(static_cast<int>(entries_.size() - replaced_));
  for (const Entry &entry : entries_)
    if (entry.file != nullptr)
      files.append(entry.file);
  return files;
}

void FoundFileRegistry::clear()
{
  QWriteLocker lock(&lock_);
  // Swapping with an empty container gives the memory back, where clear() may keep it.
  std::deque<Entry>().swap(entries_);
  std::vector<quint32>().swap(slots_);
  replaced_ = 0;
}

#include "engine/file_signal_queue.h"

#include <QMutexLocker>

namespace {

bool coalesces(const FileSignal &entry)
{
  return entry.sort == FileSignal::FileList || entry.sort == FileSignal::FolderTree;
}

QPair<VFSFolderId, int> keyOf(const FileSignal &entry)
{
  return qMakePair(entry.folder, static_cast<int>(entry.sort));
}

QVector<FileSignal> withoutRecords(const QVector<FileSignal> &entries)
{
  QVector<FileSignal> kept;
  for (const FileSignal &entry : entries)
    if (!entry.namesRecord())
      kept.append(entry);
  return kept;
}

}  // namespace

std::shared_ptr<FileSignalQueue::Batch> FileSignalQueue::push(FileSignal entry)
{
  QMutexLocker lock(&mutex_);
  // A top folder or the scan's end goes in a batch of its own, posted after
  // whatever else the worker said before it (the step label, the progress),
  // and the files after it go in the next one.
  const bool alone = entry.sort != FileSignal::FileList && entry.sort != FileSignal::FolderTree;
  if (alone)
    open_.reset();
  std::shared_ptr<Batch> opened;
  if (!open_) {
    open_ = std::make_shared<Batch>();
    open_->generation = generation_;
    opened = open_;
  }
  open_->entries.append(std::move(entry));
  if (alone)
    open_.reset();
  return opened;
}

QVector<FileSignal> FileSignalQueue::take(const std::shared_ptr<Batch> &batch)
{
  QMutexLocker lock(&mutex_);
  if (open_ == batch)
    open_.reset();
  QVector<FileSignal> taken;
  if (!batch)
    return taken;
  taken.swap(batch->entries);
  return batch->generation == generation_ ? taken : withoutRecords(taken);
}

void FileSignalQueue::discard()
{
  QMutexLocker lock(&mutex_);
  // Later announcements go into a batch of the new generation.
  open_.reset();
  generation_++;
}

quint64 FileSignalQueue::generation() const
{
  return generation_;
}

void FileSignalBacklog::compact()
{
  entries_.remove(0, next_);
  for (auto it = last_.begin(); it != last_.end();) {
    if (it.value() < next_) {
      it = last_.erase(it);
    } else {
      it.value() -= next_;
      ++it;
    }
  }
  next_ = 0;
}

void FileSignalBacklog::append(const QVector<FileSignal> &entries)
{
  // Delivered entries are let go of before the list grows again.
  if (next_ > 0 && next_ >= entries_.size() / 2)
    compact();
  for (const FileSignal &entry : entries) {
    if (coalesces(entry))
      last_.insert(keyOf(entry), entries_.size());
    entries_.append(entry);
  }
}

bool FileSignalBacklog::takeNext(FileSignal *entry)
{
  while (next_ < entries_.size()) {
    const int at = next_++;
    const FileSignal &candidate = entries_.at(at);
    if (coalesces(candidate) && last_.value(keyOf(candidate), at) > at)
      continue;
    *entry = candidate;
    return true;
  }
  entries_.clear();
  last_.clear();
  next_ = 0;
  return false;
}

void FileSignalBacklog::discardRecords()
{
  entries_ = withoutRecords(entries_.mid(next_));
  last_.clear();
  next_ = 0;
}

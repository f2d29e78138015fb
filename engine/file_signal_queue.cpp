#include "engine/file_signal_queue.h"

#include <QMutexLocker>

std::shared_ptr<FileSignalQueue::Batch> FileSignalQueue::push(FileSignal entry)
{
  QMutexLocker lock(&mutex_);
  std::shared_ptr<Batch> opened;
  if (!open_) {
    open_ = std::make_shared<Batch>();
    open_->generation = generation_;
    opened = open_;
  }
  open_->entries.append(std::move(entry));
  return opened;
}

void FileSignalQueue::seal()
{
  QMutexLocker lock(&mutex_);
  open_.reset();
}

QVector<FileSignal> FileSignalQueue::take(const std::shared_ptr<Batch> &batch)
{
  QMutexLocker lock(&mutex_);
  if (open_ == batch)
    open_.reset();
  QVector<FileSignal> taken;
  if (batch && batch->generation == generation_)
    taken.swap(batch->entries);
  return taken;
}

void FileSignalQueue::discard()
{
  QMutexLocker lock(&mutex_);
  open_.reset();
  generation_++;
}

quint64 FileSignalQueue::generation() const
{
  return generation_;
}

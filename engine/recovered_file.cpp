/*
 * Writes a file through a bare descriptor with pwrite and pread at the position QIODevice keeps.
 * Small writes that follow each other collect in `gathered_` and go out together, and reading,
 * resizing, closing or seeking elsewhere flushes them first. The first failure is remembered and
 * makes all later writes fail, so a caller may check once at the end, after close().
 */
#include "engine/recovered_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Small writes (a file-system block at a time) are gathered up to this.
const int kGatherLimit = 0x10000;

}  // namespace

RecoveredFile::~RecoveredFile()
{
  close();
}

bool RecoveredFile::openDescriptor(int fd)
{
  // On false the descriptor remains the caller's to close; an object that already holds one takes
  // no second.
  if (fd < 0 || fd_ >= 0)
    return false;
  failed_ = false;
  error_ = 0;
  gathered_.clear();
  gatheredAt_ = 0;
  // The descriptor stays the caller's until the device is open.
  if (!QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered))
    return false;
  fd_ = fd;
  return true;
}

void RecoveredFile::fail(int error)
{
  if (!failed_)
    error_ = error;
  failed_ = true;
}

bool RecoveredFile::writeAt(const char *data, qint64 length, qint64 position)
{
  // pwrite may take only part of the data, so the loop goes on with the rest.
  while (length > 0) {
    const ssize_t done = ::pwrite(fd_, data, static_cast<size_t>(length), static_cast<off_t>(position));
    if (done < 0 && errno == EINTR)
      continue;
    // A write that takes nothing has met the end of the room.
    if (done <= 0) {
      fail(done < 0 ? errno : ENOSPC);
      return false;
    }
    data += done;
    length -= done;
    position += done;
  }
  return true;
}

bool RecoveredFile::flush()
{
  if (!gathered_.isEmpty()) {
    writeAt(gathered_.constData(), gathered_.size(), gatheredAt_);
    // Dropped even when the write failed: failed_ records the loss, and writeData takes nothing
    // more.
    gathered_.clear();
  }
  return fd_ >= 0 && !failed_;
}

qint64 RecoveredFile::size() const
{
  struct stat info;
  const qint64 written = gathered_.isEmpty() ? 0 : gatheredAt_ + gathered_.size();
  if (fd_ < 0 || fstat(fd_, &info) != 0)
    return written;
  // Gathered bytes count before they are on disk: 4096 bytes in the file and 1000 gathered at 4096
  // give 5096.
  return qMax<qint64>(info.st_size, written);
}

bool RecoveredFile::seek(qint64 position)
{
  if (position != pos() && !flush())
    return false;
  return QIODevice::seek(position);
}

bool RecoveredFile::resize(qint64 length)
{
  if (!flush() || length < 0)
    return false;
  int result;
  do
    result = ftruncate(fd_, static_cast<off_t>(length));
  while (result != 0 && errno == EINTR);
  if (result != 0) {
    fail(errno);
    return false;
  }
  // Only a cut below the current position moves it; after an extension it stays.
  if (pos() > length)
    QIODevice::seek(length);
  return true;
}

void RecoveredFile::close()
{
  if (fd_ < 0)
    return;
  flush();
  QIODevice::close();
  // A file system that writes late says so here.
  if (::close(fd_) != 0 && errno != EINTR)
    fail(errno);
  // Given up whatever ::close reported, and not tried again: the number may already belong to
  // another file.
  fd_ = -1;
}

qint64 RecoveredFile::readData(char *data, qint64 maximum)
{
  if (!flush())
    return -1;
  ssize_t done;
  do
    done = ::pread(fd_, data, static_cast<size_t>(maximum), static_cast<off_t>(pos()));
  while (done < 0 && errno == EINTR);
  return done < 0 ? -1 : done;
}

qint64 RecoveredFile::writeData(const char *data, qint64 length)
{
  if (fd_ < 0 || failed_)
    return -1;
  const qint64 position = pos();
  const bool follows = !gathered_.isEmpty() && position == gatheredAt_ + gathered_.size();
  // Flushes first when the write starts elsewhere or would pass the limit. With 61440 bytes
  // gathered, a following 4096 still fits at exactly 65536; the next one flushes.
  if (!gathered_.isEmpty() && (!follows || gathered_.size() + length > kGatherLimit) && !flush())
    return -1;
  // Anything gathered was flushed above, as this length alone would pass the limit, so the bytes
  // reach the file in order.
  if (length >= kGatherLimit) {
    if (!writeAt(data, length, position))
      return -1;
    return length;
  }
  if (gathered_.isEmpty())
    gatheredAt_ = position;
  // Reported as written though it is only in memory; a failure shows at a later write, flush or
  // close.
  gathered_.append(data, static_cast<int>(length));
  return length;
}

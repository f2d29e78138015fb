// Reading carved files back: writing one out under the recovery target, and
// the head of one for previews.
#include "engine/recovery_engine_carver.h"

#include <cstring>
#include <limits>

#include "disk/io/disk_desc.h"
#include "engine/recovered_file_output.h"

namespace {

const quint64 kChunk = 0x80000;           // 512 KiB per read
const int kProgressStep = 0x100000;       // one recovery progress step per MiB
const quint64 kLargeFile = 0x100000000ULL;  // 4 GiB
// The medium read ahead at once for small carved files: a few hundred of
// them in one read, in little memory.
const quint64 kWindow = 0x40000;
// A carved file up to this size is read whole for a writer thread; larger
// ones are written as they are read.
const quint64 kSmallFile = 0x100000;

}  // namespace

void RecoveryEngineWin32Carver::endRecovery()
{
  window_ = QByteArray();
  windowLength_ = 0;
  windowOff_ = false;
}

void RecoveryEngineWin32Carver::readThroughWindow(char *out, quint64 length, quint64 position,
                                                  quint64 *windowFailures)
{
  const auto held = [&] {
    return windowLength_ != 0 && position >= windowAt_ && length <= windowLength_ &&
           position - windowAt_ <= windowLength_ - length;
  };
  if (!held() && !windowOff_ && length <= kWindow / 4 && readErrorCount() == 0 && position < disk_->real_size) {
    if (window_.size() != static_cast<int>(kWindow))
      window_ = QByteArray(static_cast<int>(kWindow), Qt::Uninitialized);
    const quint64 wanted = qMin<quint64>(kWindow, disk_->real_size - position);
    const quint64 failedBefore = readFailureCount();
    const int got = disk_pread_or_zero(disk_, window_.data(), static_cast<unsigned int>(wanted), position);
    if (got >= 0 && static_cast<quint64>(got) == wanted && readFailureCount() == failedBefore) {
      windowAt_ = position;
      windowLength_ = wanted;
    } else {
      // From here on each file is read as it needs, so that only its own
      // unreadable sectors are read again and again.
      *windowFailures += readFailureCount() - failedBefore;
      windowLength_ = 0;
      windowOff_ = true;
    }
  }
  if (held()) {
    memcpy(out, window_.constData() + (position - windowAt_), static_cast<size_t>(length));
    return;
  }
  // What the disk cannot give is written as zeros: an unreadable area is
  // passed over, not read again and again.
  disk_pread_or_zero(disk_, out, static_cast<unsigned int>(length), position);
}

// Copies the file's runs, cut to its size, to `output`, or straight onto the
// end of `into` when that is given. False on a failed write or a cancel.
bool RecoveryEngineWin32Carver::copyRuns(const VFSFileNode *file, QIODevice *output, QByteArray *into,
                                         quint64 *windowFailures)
{
  QByteArray chunk;
  if (into == nullptr)
    chunk = QByteArray(static_cast<int>(qBound<quint64>(1, file->size, kChunk)), Qt::Uninitialized);
  quint64 left = file->size;
  quint64 chunks = 0;
  for (const VFSFileRun *run = file->firstRun(); run != nullptr && left > 0; run = run->next) {
    quint64 position = run->firstByte;
    quint64 runLeft = run->lastByte - run->firstByte + 1;
    while (runLeft > 0 && left > 0) {
      const quint64 length = qMin(kChunk, qMin(runLeft, left));
      {
        read_gate_section inside(readGate());
        char *at = chunk.data();
        if (into != nullptr) {
          const int before = into->size();
          into->resize(before + static_cast<int>(length));
          at = into->data() + before;
        }
        readThroughWindow(at, length, position, windowFailures);
        if (into == nullptr && output->write(at, static_cast<qint64>(length)) != static_cast<qint64>(length))
          return false;
      }
      position += length;
      runLeft -= length;
      left -= length;
      if (++chunks % 2 == 0 && file->size != 0)
        emit updateRecProgressBarInEngine(kProgressStep, false);
      if (cancelRequested()) {
        setStopped(true);
        return false;
      }
    }
  }
  return true;
}

bool RecoveryEngineWin32Carver::recoverFile(VFSFileNode *file, const QString &relativePath)
{
  if (file == nullptr || disk_ == nullptr)
    return false;
  setLastFileUnreadable(false);
  setLastFileOutcome(QString(), false);
  if (file->readerFlag != 0 && listedBySleuthKit())
    return recoverThroughSleuthKit(file, relativePath);
  RecoveredFileOutput output(outputNames_.outputPath(targetFolder(), relativePath), outputNames_);
  if (!output.open()) {
    setLastFileOutcome(QString(), output.targetFull());
    return false;
  }
  const quint64 failedBefore = readFailureCount();
  quint64 windowFailures = 0;
  // Files listed through a file-system reader are copied by that reader,
  // which tells the file's unreadable bytes apart from failed reads of its
  // own tables that it made good from another copy.
  bool listedUnreadable = false;
  const bool written = file->readerFlag != 0 ? recoverListedFile(file, &output, &listedUnreadable)
                                             : output.finish(copyRuns(file, output.file(), nullptr, &windowFailures));
  setLastFileUnreadable(written && (file->readerFlag != 0 ? listedUnreadable
                                                          : readFailureCount() - windowFailures != failedBefore));
  setLastFileOutcome(output.finalPath(), !written && output.targetFull());
  return written;
}

SmallFileRead RecoveryEngineWin32Carver::readSmallFile(VFSFileNode *file, QByteArray *bytes, bool *unreadable)
{
  if (file == nullptr || disk_ == nullptr || file->readerFlag != 0 || file->size > kSmallFile)
    return SmallFileRead::NotSmall;
  bytes->clear();
  bytes->reserve(static_cast<int>(file->size));
  const quint64 failedBefore = readFailureCount();
  quint64 windowFailures = 0;
  if (!copyRuns(file, nullptr, bytes, &windowFailures))
    return SmallFileRead::Stopped;
  *unreadable = readFailureCount() - windowFailures != failedBefore;
  return SmallFileRead::Read;
}

void RecoveryEngineWin32Carver::readFileHead(VFSFileNode *file, QByteArray *head, quint64 maximumLength)
{
  if (file == nullptr || head == nullptr || disk_ == nullptr)
    return;
  quint64 length = file->size;
  if (length >= maximumLength || length >= kLargeFile)
    length = maximumLength;
  if (length > static_cast<quint64>(std::numeric_limits<int>::max()))
    return;
  if (file->readerFlag != 0) {
    readListedHead(file, head, length);
    return;
  }
  head->fill('\0', static_cast<int>(length));
  quint64 done = 0;
  for (const VFSFileRun *run = file->firstRun(); run != nullptr && done < length; run = run->next) {
    quint64 position = run->firstByte;
    quint64 runLeft = run->lastByte - run->firstByte + 1;
    while (runLeft > 0 && done < length) {
      const quint64 step = qMin(kChunk, qMin(runLeft, length - done));
      disk_pread_or_zero(disk_, head->data() + done, static_cast<unsigned int>(step), position);
      position += step;
      runLeft -= step;
      done += step;
    }
  }
}

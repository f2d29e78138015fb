#include "engine/recovered_file_writers.h"

#include <QHash>
#include <QMutexLocker>
#include <QThread>

#include <deque>

#include "engine/recovered_file_output.h"

namespace {

// Past a few threads the file system's own locks take the gain.
const int kMostThreads = 4;

}  // namespace

class RecoveredFileWriters::Write {
public:
  QString path;
  QByteArray bytes;
  Outcome outcome;
  bool done = false;
};

// One thread, the writes given to it, and the free names it found.
struct RecoveredFileWriters::Lane {
  std::deque<Ticket> queue;
  QWaitCondition queued;
  RecoveredFileNames names;
  std::unique_ptr<QThread> thread;
};

RecoveredFileWriters::RecoveredFileWriters(int threads)
{
  for (int i = 0; i < qMax(1, threads); i++) {
    lanes_.push_back(std::make_unique<Lane>());
    Lane *lane = lanes_.back().get();
    lane->thread.reset(QThread::create([this, lane] { serve(lane); }));
    lane->thread->start();
  }
}

RecoveredFileWriters::~RecoveredFileWriters()
{
  {
    QMutexLocker hold(&lock_);
    ending_ = true;
    for (const auto &lane : lanes_)
      lane->queued.wakeAll();
  }
  for (const auto &lane : lanes_)
    lane->thread->wait();
}

int RecoveredFileWriters::threadsForThisMachine()
{
  // The worker reading the files keeps a core busy of its own.
  return qBound(2, QThread::idealThreadCount() - 1, kMostThreads);
}

RecoveredFileWriters::Ticket RecoveredFileWriters::submit(const QString &path, QByteArray bytes)
{
  auto write = std::make_shared<Write>();
  write->path = path;
  write->bytes = std::move(bytes);
  Lane &lane = *lanes_[qHash(path) % lanes_.size()];
  QMutexLocker hold(&lock_);
  lane.queue.push_back(write);
  lane.queued.wakeAll();
  return write;
}

RecoveredFileWriters::Outcome RecoveredFileWriters::take(const Ticket &ticket)
{
  QMutexLocker hold(&lock_);
  while (!ticket->done)
    done_.wait(&lock_);
  return ticket->outcome;
}

void RecoveredFileWriters::dropUnstarted()
{
  QMutexLocker hold(&lock_);
  for (const auto &lane : lanes_) {
    for (const Ticket &write : lane->queue) {
      write->bytes = QByteArray();
      write->done = true;
    }
    lane->queue.clear();
  }
  done_.wakeAll();
}

void RecoveredFileWriters::serve(Lane *lane)
{
  QMutexLocker hold(&lock_);
  for (;;) {
    while (lane->queue.empty() && !ending_)
      lane->queued.wait(&lock_);
    if (lane->queue.empty())
      return;
    const Ticket write = lane->queue.front();
    lane->queue.pop_front();
    hold.unlock();

    Outcome outcome;
    RecoveredFileOutput output(write->path, lane->names);
    if (output.open()) {
      const qint64 size = write->bytes.size();
      outcome.written = output.finish(output.file()->write(write->bytes.constData(), size) == size);
      outcome.path = output.finalPath();
    }
    outcome.targetFull = !outcome.written && output.targetFull();

    hold.relock();
    write->outcome = outcome;
    write->bytes = QByteArray();
    write->done = true;
    done_.wakeAll();
  }
}

#include "engine/recovered_file_writers.h"

#include <QHash>
#include <QMutexLocker>
#include <QThread>

#include <deque>

#include "engine/recovered_file_output.h"

namespace {

// Past this the file system's own locks take the gain.
const int kMostThreads = 8;

}  // namespace

class RecoveredFileWriters::Write {
public:
  QString path;
  QByteArray bytes;
  Outcome outcome;
  std::atomic<bool> done{false};
};

// One thread, the writes given to it, and the free names it found. Each lane
// has a lock of its own: writers never wait for one another.
struct RecoveredFileWriters::Lane {
  QMutex lock;
  QWaitCondition queued;
  std::deque<Ticket> queue;
  bool ending = false;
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
  for (const auto &lane : lanes_) {
    QMutexLocker hold(&lane->lock);
    lane->ending = true;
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
  QMutexLocker hold(&lane.lock);
  lane.queue.push_back(write);
  if (lane.queue.size() == 1)
    lane.queued.wakeAll();
  return write;
}

RecoveredFileWriters::Outcome RecoveredFileWriters::take(const Ticket &ticket)
{
  if (!ticket->done.load()) {
    QMutexLocker hold(&doneLock_);
    // Said before looking again, so that a writer finishing meanwhile sees
    // it and wakes this wait.
    awaited_.store(ticket.get());
    while (!ticket->done.load())
      done_.wait(&doneLock_);
    awaited_.store(nullptr);
  }
  return ticket->outcome;
}

void RecoveredFileWriters::finish(Write *write)
{
  write->bytes = QByteArray();
  write->done.store(true);
  if (awaited_.load() == write) {
    QMutexLocker hold(&doneLock_);
    done_.wakeAll();
  }
}

void RecoveredFileWriters::dropUnstarted()
{
  for (const auto &lane : lanes_) {
    QMutexLocker hold(&lane->lock);
    for (const Ticket &write : lane->queue)
      finish(write.get());
    lane->queue.clear();
  }
}

void RecoveredFileWriters::serve(Lane *lane)
{
  for (;;) {
    Ticket write;
    {
      QMutexLocker hold(&lane->lock);
      while (lane->queue.empty() && !lane->ending)
        lane->queued.wait(&lane->lock);
      if (lane->queue.empty())
        return;
      write = lane->queue.front();
      lane->queue.pop_front();
    }
    Outcome &outcome = write->outcome;
    RecoveredFileOutput output(write->path, lane->names);
    if (output.open()) {
      const qint64 size = write->bytes.size();
      outcome.written = output.finish(output.file()->write(write->bytes.constData(), size) == size);
      outcome.path = output.finalPath();
    }
    outcome.targetFull = !outcome.written && output.targetFull();
    finish(write.get());
  }
}

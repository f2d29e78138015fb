// The progress of a recovery gathered on the worker for the GUI thread: the
// files done and their bytes, and the bytes of the file under way. One
// posted event carries everything since the last one was taken. Small files
// are written far faster than a window can show each one; an event per file
// kept the window seconds behind the recovery and held a Stop behind them.
#pragma once

#include <QMutex>
#include <QtGlobal>

struct RecoveryProgress {
  quint64 files = 0;
  quint64 bytes = 0;       // of the files done
  quint64 pieceBytes = 0;  // of the file under way, after the last one done

  // `value` is a piece of the current file, or the whole of it once done.
  void add(quint64 value, bool fileDone);
};

class RecoveryProgressTally {
public:
  // True when nothing was waiting to be taken: the caller posts a delivery.
  bool add(quint64 value, bool fileDone);
  // What was gathered since the last take.
  RecoveryProgress take();

private:
  QMutex lock_;
  RecoveryProgress gathered_;
  bool waiting_ = false;
};

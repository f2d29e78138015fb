// The pause of a job. The GUI thread closes and opens it; the job passes it
// before each read of its medium and waits there while it is closed. It
// holds no medium: whatever else reads the job's volumes goes on meanwhile.
#pragma once

#include <QMutex>
#include <QWaitCondition>

class PauseGate {
public:
  // Closing or opening twice changes nothing.
  void setClosed(bool closed);
  bool isClosed() const;
  // Returns at once while the gate is open, else when it opens.
  void pass() const;

private:
  mutable QMutex lock_;
  mutable QWaitCondition opened_;
  bool closed_ = false;
};

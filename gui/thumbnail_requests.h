// The rows of the file table that still want a thumbnail, and the pipeline
// their bytes go into: what the table (GUI thread) and its loader thread
// share. The table rebuilds the list as the view scrolls; the loader takes
// one request at a time and reads that file.
#pragma once

#include <QList>
#include <QMutex>
#include <QWaitCondition>

#include <atomic>

class RdkStreamBufferAdapter;
class VFSFileNode;
struct StreamRecord;

struct ThumbnailRequest {
  int row = -1;
  VFSFileNode *file = nullptr;
};

class RdkThumbnailRequests {
public:
  // The table's side.
  void clear();
  // Replaces the list unless the loader holds it this moment; false then.
  bool tryReplace(const QList<ThumbnailRequest> &requests);
  // Empties the list and waits until the loader has finished with the
  // request it took, if any: afterwards the loader holds no file record and
  // no engine. A loader waiting for the pause gate gives its request up.
  void clearAndWaitForLoader();
  // Puts another pipeline in place (null for none); returns once the loader
  // is not putting into the one it replaces.
  void setAdapter(RdkStreamBufferAdapter *adapter);
  int pending() const;

  // The loader's side.
  // Takes the first request unless the table holds the list this moment.
  bool tryTakeFirst(ThumbnailRequest *request);
  // True when the table waits for the request taken to be given up.
  bool abandoned() const { return abandoned_; }
  // Puts a record into the current pipeline; -1 when there is none.
  int put(const StreamRecord &record);
  // The request taken is done with.
  void finishRequest();
  // Sleeps up to `milliseconds`, or until a request comes or wake() is called.
  void waitForRequests(unsigned long milliseconds);
  void wake();

private:
  mutable QMutex requestLock_;
  QList<ThumbnailRequest> requests_;
  bool taken_ = false;
  std::atomic<bool> abandoned_{false};
  QWaitCondition requestFinished_;
  QWaitCondition requestsArrived_;

  QMutex adapterLock_;
  RdkStreamBufferAdapter *adapter_ = nullptr;
};

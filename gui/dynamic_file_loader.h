// The file table's thumbnail reader: takes the rows the table wants, reads
// each file's bytes through the engine that found it, and puts them into the
// table's thumbnail pipeline. Runs for the table's whole life.
#pragma once

#include <QThread>

#include <atomic>

class RdkThumbnailRequests;
class RecoveryEngineTable;

class RdkDynamicFileLoader : public QThread {
  Q_OBJECT

public:
  // Files larger than this get no bytes, and so the placeholder.
  static constexpr quint64 kReadLimit = 0xA00000;

  // `requests` is the table's and outlives the thread; `parent` is the table.
  RdkDynamicFileLoader(RdkThumbnailRequests *requests, QObject *parent);
  // Stops the thread and waits for it.
  ~RdkDynamicFileLoader() override;

  // The engines of the job whose files the table lists; without them no
  // file gives bytes.
  void setEngines(RecoveryEngineTable *engines) { engines_ = engines; }
  // The thread ends after the request in hand, or at once when idle.
  void requestStop();

  static bool readsWhole(quint64 size) { return size <= kReadLimit; }

protected:
  void run() override;

private:
  void load(const struct ThumbnailRequest &request);

  RdkThumbnailRequests *const requests_;
  std::atomic<RecoveryEngineTable *> engines_{nullptr};
  std::atomic<bool> stop_{false};
};

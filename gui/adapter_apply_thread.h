// A worker of the stream buffer adapter: takes a pair of slots, applies its
// own transform from the source slot into the destination slot and says so.
#pragma once

#include <QThread>

#include <atomic>

class RdkDataAdapter;
class RdkStreamBufferAdapter;

class RdkAdapterApplyThread : public QThread {
  Q_OBJECT

public:
  // Takes ownership of `transform`.
  RdkAdapterApplyThread(RdkStreamBufferAdapter *adapter, RdkDataAdapter *transform);
  // Finishes and deletes the transform; the thread must have ended.
  ~RdkAdapterApplyThread() override;

  RdkDataAdapter *transform() const { return transform_; }
  // The worker ends before its next record.
  void requestStop() { stop_ = true; }
  void clearStop() { stop_ = false; }

signals:
  void applyThreadCompleted(int sourceSlot, int destinationSlot);

protected:
  void run() override;

private:
  RdkStreamBufferAdapter *const adapter_;
  RdkDataAdapter *const transform_;
  std::atomic<bool> stop_{false};
};

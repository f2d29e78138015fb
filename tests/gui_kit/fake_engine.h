// An engine that scans nothing and reads patterned bytes, for windows that
// show files and previews.
#pragma once

#include <QByteArray>

#include <atomic>

#include "engine/recovery_engine.h"

class FakeRecoveryEngine : public RecoveryEngine {
  Q_OBJECT

public:
  FakeRecoveryEngine(Volume *volume = nullptr, VFSDirNode *root = nullptr, int slot = 0);

  // The bytes readFileHead gives for a file starting at `start`: byte i is
  // (start + i) * 7 modulo 256.
  static QByteArray pattern(quint64 start, quint64 length);

  std::atomic<int> headReads{0};
  std::atomic<int> recoveries{0};
  bool recoverAnswer = true;

  ScanSummary startScan(VFSDirNode *, int) override { return {}; }
  ScanSummary buildFileTree(VFSDirNode *, const QString &, int, int) override { return {}; }
  bool recoverFile(VFSFileNode *, const QString &) override;
  bool checkFile(VFSFileNode *, const QString &, int) override { return true; }
  void readFileHead(VFSFileNode *file, QByteArray *head, quint64 maximumLength) override;
  disk_desc *getDisk() override { return nullptr; }
  bool openVolume() override { return true; }
  void prepareScan() override {}
  bool reopenVolume() override { return true; }
  bool closeVolume() override { return true; }
  void attachPartition(Volume *, part_desc *, bool) override {}
  bool createImage(void *) override { return true; }
  part_list_node *searchLostPartitions() override { return nullptr; }
  void setPartition(part_desc *) override {}
  ScanSummary listDirectory(VFSDirNode *) override { return {}; }
  void *dirReaderContext() override { return nullptr; }
  void releaseDirReader(void *) override {}
};

// An engine that scans nothing and reads patterned bytes, for windows that
// show files and previews.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <atomic>
#include <functional>

#include "engine/recovery_engine.h"
#include "engine/recovery_engine_roles.h"
#include "engine/recovery_engine_table.h"

class FakeRecoveryEngine : public RecoveryEngine,
                           public ImageCreator,
                           public LostPartitionSearch,
                           public DirectoryReader {
  Q_OBJECT

public:
  FakeRecoveryEngine(Volume *volume = nullptr, int slot = 0);

  // The bytes readFileHead gives for a file starting at `start` that has no
  // entry in `contents`: byte i is (start + i) * 7 modulo 256.
  static QByteArray pattern(quint64 start, quint64 length);

  // What readFileHead gives for the file starting at a key, in place of the pattern.
  QHash<quint64, QByteArray> contents;
  std::atomic<int> headReads{0};
  std::atomic<quint64> lastHeadLimit{0};
  std::atomic<int> recoveries{0};
  bool recoverAnswer = true;
  // A recovery that meets one unreadable sector and writes the file with zeros there.
  bool recoverUnreadable = false;
  // A recovery whose write finds the target full.
  bool recoverTargetFull = false;
  // A scan, a file recovery or an image copy that goes on, passing the pause
  // gate, until it is asked to stop; each copy step reports `imageStep` percent more.
  bool workUntilCancelled = false;
  int imageStep = 0;
  std::atomic<bool> working{false};
  // A scan finds these files, one per step, in the folder it fills (or in a
  // sub-folder of that name when `findFolder` is set), each stored, listed
  // and announced as the real engines do; sizes are 1000 × (n + 1) bytes.
  QStringList namesToFind;
  QString findFolder;
  int findDelayMs = 0;
  std::atomic<int> filesFound{0};

  ScanSummary startScan(VFSDirNode *) override;
  bool recoverFile(VFSFileNode *, const QString &) override;
  void readFileHead(VFSFileNode *file, QByteArray *head, quint64 maximumLength) override;
  bool openVolume() override { return true; }
  void prepareScan() override {}
  bool reopenVolume() override { return true; }
  bool closeVolume() override { return true; }
  bool createImage(const QString &imagePath) override;
  part_list_node *searchLostPartitions() override { return nullptr; }
  void setPartition(part_desc *) override {}
  ScanSummary listDirectory(VFSDirNode *) override { return {}; }

private:
  // Loops until cancelled; answers whether it was.
  bool workWhileAllowed(int step);
  ScanSummary findFiles(VFSDirNode *target);
};

// Makes every engine a FakeRecoveryEngine set up by `prepare` (may be
// empty): those of the wizards made while the object lives (through the
// scripted hooks), and those of a table given creator().
class FakeEngineFactory {
public:
  explicit FakeEngineFactory(std::function<void(FakeRecoveryEngine *)> prepare = {});
  ~FakeEngineFactory();
  FakeEngineFactory(const FakeEngineFactory &) = delete;
  FakeEngineFactory &operator=(const FakeEngineFactory &) = delete;

  const RecoveryEngineCreator &creator() const { return creator_; }
  // The creator of the factory made last and still alive; empty when none is.
  static RecoveryEngineCreator active();

private:
  RecoveryEngineCreator creator_;
  FakeEngineFactory *previous_;
};

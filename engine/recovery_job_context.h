// What a job on the worker reads and writes in place of the wizard that owns
// it. The wizard fills the inputs before it starts the worker and reads the
// outputs once the worker has signalled the end of the step.
#pragma once

#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

#include "engine/found_file_registry.h"
#include "engine/pause_gate.h"
#include "engine/recovery_engine_table.h"
#include "engine/session_file.h"
#include "engine/vfs_tree.h"

class RecoveryEngine;
class Volume;
struct part_list_node;

enum WizardMode {
  WizardModeFiles = 0,
  WizardModePhotos = 2,
  WizardModePartition = 3,
  WizardModeImage = 4,
};

struct RecoveryJobContext {
  Volume *selectedVolume = nullptr;
  quint8 deepScan = 0;  // 0 fast, 1 deep
  int wizardMode = WizardModeFiles;
  quint8 loadSavedResult = 0;  // 1: rebuild the tree from the session file instead of scanning

  // Holds the roots of every scan of the job: the window names their folders
  // by their numbers in it, and those of a root dropped since are not found.
  VFSTree tree;
  // The tree of the current scan; dropping it drops every folder and file record.
  std::unique_ptr<VFSDirNode> rootFolder;
  ScanSummary totals;
  // The last scan was stopped or failed, and the finished result saved
  // before it was kept in place of its own.
  bool keptSavedResult = false;
  // A saved result shown again: how much of it could be read back.
  SavedResultLoad savedResult;

  // The ticked files, keyed by record address.
  QMap<VFSFileNode *, VFSFileNode *> checkedFiles;
  // The image file to create, and whether the last copy into it ended whole.
  QString imagePath;
  bool imageCreated = false;

  // Partition Recovery: the partitions found (owned by the wizard) and the disk
  // volume made for them.
  part_list_node *foundPartitions = nullptr;
  Volume *foundPartitionsDisk = nullptr;

  // Files Recovery of a whole-disk image: a disk volume of the partitions its
  // table holds that are listed, each by its own engine. Those engines point
  // into it for as long as they sit in the table.
  std::shared_ptr<Volume> imagePartitionsDisk;

  // Closed while the user, or a message that must hold the job, pauses it.
  PauseGate pause;

  // The engine whose files the file table shows; set on the worker, read by the GUI.
  std::atomic<RecoveryEngine *> currentEngine{nullptr};
  // Tells the wizard the current engine changed; called on the worker.
  std::function<void(RecoveryEngine *)> currentEngineChanged;

  // Every file record of the tree by its start offset.
  FoundFileRegistry foundFiles;
  // Last, so its engines close before anything above that they point into
  // (the tree, the registry, the image's partitions) goes.
  RecoveryEngineTable engines{foundFiles};

  void setCurrentEngine(RecoveryEngine *engine)
  {
    currentEngine = engine;
    if (currentEngineChanged)
      currentEngineChanged(engine);
  }
};

// The wizard of one task. It owns the machine's volumes as the task shows
// them, the task's worker and the job the worker reads (chosen volume, depth,
// found-file tree, ticked files, totals, image target, found partitions),
// shows the engines' messages, and on leaving stops the job and releases what
// the scan left.
#pragma once

#include <QFileInfo>
#include <QStringList>

#include <memory>

#include "engine/recovery_job_context.h"
#include "gui/wizard_base.h"

class RdkRecoveryThread;
class RecoveryEngine;
class VFSDirNode;
class Volume;
class VolumeManagerWin32;

class RdkDataRecoveryWizard : public RdkWizardBase {
  Q_OBJECT

public:
  RdkDataRecoveryWizard(const QString &picturePath, const QString &title, QWidget *parent = nullptr);
  ~RdkDataRecoveryWizard() override;

  // Task mode: 0 files, 2 photos, 3 partition, 4 image creation; 5 until set.
  int mode() const { return m_job.wizardMode; }
  void setMode(int mode) { m_job.wizardMode = mode; }

  RdkRecoveryThread *recoveryThread() const { return m_recoveryThread; }
  // The disks, partitions and loaded images; null once the wizard was left.
  VolumeManagerWin32 *volumes() const { return m_volumes.get(); }
  // Enumerates the machine anew: every volume of the last enumeration goes,
  // so nothing may still point into it.
  void refreshVolumes();
  RecoveryJobContext &job() { return m_job; }

  void setSelectedVolume(Volume *volume) { m_job.selectedVolume = volume; }
  Volume *selectedVolume() const { return m_job.selectedVolume; }
  VFSDirNode *rootFolder() const { return m_job.rootFolder.get(); }
  void setCurrentEngine(RecoveryEngine *engine);
  RecoveryEngine *currentEngine() const { return m_job.currentEngine; }
  quint8 deepScan() const { return m_job.deepScan; }
  void setDeepScan(quint8 deep) { m_job.deepScan = deep; }
  quint8 loadSavedResult() const { return m_job.loadSavedResult; }
  void setLoadSavedResult(quint8 load) { m_job.loadSavedResult = load; }
  ScanSummary &scanTotals() { return m_job.totals; }
  QFileInfo targetFolder() const { return m_targetFolder; }
  void setTargetFolder(const QString &path);

  // Stops a running job and waits for the worker, so nothing it uses goes
  // away under it (the program is closing).
  void cancelJobAndWait();

  // Frees the partitions of a lost-partition search and the disk made of
  // them; only while no job runs.
  void releaseFoundPartitions();
  // Frees what the last scan found (tree, records, ticks, totals, engines)
  // so a new scan starts from nothing; only while no job runs. Everything
  // that shows a record hears jobReleasing() first.
  void releaseScanResults();

  void done(int result) override;

signals:
  void beforeClose();
  // The found-file tree and the engines are about to be freed: whatever holds
  // or reads one of their records lets go of it before returning.
  void jobReleasing();
  // A box the user has to answer holds the running job (true) and lets it
  // go again (false): the time it is up is no time spent scanning.
  void jobHeldByBox(bool held);
  void SetFileListScanEngine();

public slots:
  int displayEngineMessageDlgInUI(QStringList texts, quint8 kind, bool pauseThread);

private:
  // A scan's files are on show: leaving would throw them away.
  bool holdsResults() const;
  void releaseJob();

  // Before the job, which points into it, so it goes after the job.
  std::unique_ptr<VolumeManagerWin32> m_volumes;
  RecoveryJobContext m_job;
  RdkRecoveryThread *m_recoveryThread = nullptr;
  QFileInfo m_targetFolder;
};

// A scan job run on the test's own thread, heard only through its channel:
// what it announces, in what order, and what a cancel or stop asked before
// it ran leaves of it.
#include <gtest/gtest.h>

#include "disk/tables/part_desc.h"
#include "engine/app_folder.h"
#include "engine/job_channel.h"
#include "engine/scan_job.h"
#include "engine/volume.h"
#include "tests/engine/recovery_thread_fixture.h"
#include "tests/support/test_support.h"

namespace {

QString describe(const FileSignal &entry)
{
  switch (entry.sort) {
  case FileSignal::TopFolder:
    return "top " + entry.text;
  case FileSignal::FolderTree:
    return "file " + entry.text;
  case FileSignal::FileList:
    return "listed " + entry.text;
  case FileSignal::ScanFinished:
    return "finished";
  case FileSignal::ScanStopped:
    return "stopped";
  }
  return QString();
}

}  // namespace

TEST(ScanJobAlone, AnnouncesThroughItsChannelAndHearsACancelOrStopAskedBefore)
{
  ensureApplication();
  testsupport::TempDir appDir;
  setApplicationFolder(QString::fromStdString(appDir.path()));
  DiskVolume disk{"Generic- SD/MMC", "/dev/sdb", quint64(1) << 30, 512, 0, 1, PT_INTEL, true};
  PartitionVolume *partition = disk.addPartition("DATA", "/dev/sdb1", "sdb1:/", 1 << 29, 1 << 28, 1, FsCodeFat32, 0);
  partition->setMount({{"/media/data"}, "vfat", 8, 17});

  enum Request { None, Stop, Cancel };
  struct Case {
    const char *label;
    Request request;
    QStringList heard;
    QStringList engineCalls;
    bool totalsStopped;
  };
  const Case cases[] = {
      {"runs whole", None,
       {"step 1 sdb1:/", "top File System", "file sdb1:/File System/f0-0.bin", "file sdb1:/File System/f0-1.bin",
        "top Raw Files", "file sdb1:/Raw Files/f1-0.bin", "file sdb1:/Raw Files/f1-1.bin", "finished"},
       {"0 prepare 0x1", "1 prepare 0x6", "0 scan File System", "1 scan Raw Files"}, false},
      // Every engine the job makes current hears the stop; the scan still
      // ends, as after any stopped step, and its result says it was cut short.
      {"stopped", Stop, {"step 1 sdb1:/", "top File System", "finished"},
       {"0 prepare 0x1", "1 prepare 0x6", "0 scan File System"}, true},
      // A cancelled job makes nothing and says nothing.
      {"cancelled", Cancel, {}, {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    FakeEngineScript script;
    ScriptedJob job(&script);
    job.selectedVolume = partition;
    JobChannel channel(&job.pause);
    QStringList heard;
    QObject::connect(&channel, &JobChannel::announced, [&heard](const FileSignal &entry) { heard << describe(entry); });
    QObject::connect(&channel, &JobChannel::stepChanged,
                     [&heard](int step, const QString &text) { heard << QString("step %1 %2").arg(step).arg(text); });
    if (c.request == Stop)
      channel.requestStop();
    if (c.request == Cancel)
      channel.cancel();

    ScanJob(&channel, &job).run();

    EXPECT_EQ(heard.join(" | ").toStdString(), c.heard.join(" | ").toStdString());
    EXPECT_EQ(script.log().join(" | ").toStdString(), c.engineCalls.join(" | ").toStdString());
    EXPECT_EQ(job.totals.stopped, c.totalsStopped);
    EXPECT_EQ(job.engines.at(0) != nullptr, c.request != Cancel);
  }
  setApplicationFolder(QString());
}

// The listing engine on Debian's forensics-samples images: each holds the
// files of original-files, the folders ending in "2" deleted.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "engine/found_file_registry.h"
#include "engine/recovery_engine_tsk3.h"
#include "engine/volume.h"
#include "tests/engine/tsk_fixtures.h"
#include "tests/support/test_support.h"

using testsupport::TempDir;

namespace {

const char kSamples[] = "/usr/share/forensics-samples";

// Names of the original files, by folder: "pic2/d-debian.png".
std::set<std::string> originalFiles()
{
  std::set<std::string> names;
  std::istringstream out(testsupport::run_output(std::string("cd ") + kSamples +
                                                 "/original-files && find . -type f | cut -c3-"));
  std::string line;
  while (std::getline(out, line))
    names.insert(line);
  return names;
}

struct SampleRun {
  std::set<std::string> names;   // "folder/name" of every file listed
  int deleted = 0;
  int recovered = 0;              // byte for byte equal to icat of the same entry
};

SampleRun listAndRecover(const std::string &partition, const std::string &disk, uint64_t start,
                         const std::string &target)
{
  SampleRun run;
  const QString path = QString::fromStdString(partition);
  ImageVolume volume(QStringLiteral("sample"), path, QFileInfo(path).size(), 0, 512, FsCodeNone, 1);
  VFSDirNode root(QStringLiteral("sample"), nullptr);
  VFSDirNode *fileSystem = root.appendFolder(QStringLiteral("File System"));
  RecoveryEngineWin32TSK3 engine(&volume, 0);
  engine.setTargetFolder(QString::fromStdString(target) + "/");
  engine.prepareScan();
  engine.startScan(fileSystem);

  std::function<void(VFSDirNode *)> visit = [&](VFSDirNode *folder) {
    for (int i = 0; i < folder->fileCount(); i++) {
      VFSFileNode *file = folder->fileAt(i);
      const std::string parent = folder == fileSystem ? std::string() : folder->name.toStdString() + "/";
      run.names.insert(parent + file->name.toStdString());
      run.deleted += file->deleted;
      const QString relative = file->parent->fullPath() + file->name;
      if (!engine.recoverFile(file, relative))
        continue;
      const std::string out = target + "/DqRecoveredFiles/" + relative.toStdString();
      if (testsupport::read_file(out) ==
          tskfixture::icat(disk, file->metadataAddress, "-o " + std::to_string(start)))
        run.recovered++;
    }
    for (int i = 0; i < folder->folderCount(); i++)
      visit(folder->folderAt(i));
  };
  visit(fileSystem);
  return run;
}

std::string baseName(const std::string &path) { return path.substr(path.rfind('/') + 1); }

class ListingEngineSamples : public ::testing::Test {
protected:
  // False when the sample's package is not installed.
  bool load(const std::string &name)
  {
    disk = testsupport::forensics_sample(name);
    part = tskfixture::sample_partition(disk, &start);
    return !part.empty();
  }

  uint64_t start = 0;
  std::string part;
  std::string disk;
};

}  // namespace

TEST_F(ListingEngineSamples, NtfsListsTheDeletedFilesAndEveryFileOnceTheCheckFails)
{
  if (!load("ntfs"))
    GTEST_SKIP() << "forensics-samples-ntfs is not installed";
  std::set<std::string> deletedOriginals, allOriginals;
  for (const std::string &name : originalFiles()) {
    allOriginals.insert(baseName(name));
    if (name.find("2/") != std::string::npos)
      deletedOriginals.insert(name);
  }
  ASSERT_EQ(allOriginals.size(), 36u);

  // Healthy: the deleted entries only, each under its deleted folder, as
  // fls -r -p files them.
  TempDir target;
  SampleRun healthy = listAndRecover(part, disk, start, target.path());
  EXPECT_EQ(healthy.names, deletedOriginals);
  EXPECT_EQ(healthy.deleted, 18);
  EXPECT_EQ(healthy.recovered, 18);

  // After a failed integrity check every entry is listed, the volume's own
  // files with them.
  TempDir copy, target2;
  const std::string damaged = copy.file("ntfs.part");
  tskfixture::must_run("/usr/bin/cp " + part + " " + damaged);
  tskfixture::damage_boot_sector(damaged);
  SampleRun all = listAndRecover(damaged, disk, start, target2.path());
  std::set<std::string> listed;
  for (const std::string &name : all.names)
    if (name[0] != '$')
      listed.insert(baseName(name));
  EXPECT_EQ(listed, allOriginals);
  EXPECT_EQ(all.deleted, 18);
  EXPECT_EQ(all.recovered, (int)all.names.size());
}

TEST_F(ListingEngineSamples, VfatListsEveryFileAndTheOrphansOfItsDeletedFolders)
{
  if (!load("vfat"))
    GTEST_SKIP() << "forensics-samples-vfat is not installed";
  // Two entries of the deleted pic2 lie past the first cluster of that
  // folder, which no longer has a cluster chain: only the library's search
  // for orphans finds them, by their short names.
  std::set<std::string> expected = originalFiles();
  expected.erase("pic2/d-debian.ppm");
  expected.erase("pic2/d-debian.xcf");
  expected.insert("-ORPHAN_FILE-0000/_-DEBIAN.PPM");
  expected.insert("-ORPHAN_FILE-0000/_-DEBIAN.XCF");
  TempDir target;
  SampleRun run = listAndRecover(part, disk, start, target.path());
  EXPECT_EQ(run.names, expected);
  EXPECT_EQ(run.deleted, 18);
  EXPECT_EQ(run.recovered, 36);
}

TEST_F(ListingEngineSamples, ExfatListsDeletedFilesInDeletedFoldersAndNotItsOwnMetadata)
{
  if (!load("exfat"))
    GTEST_SKIP() << "forensics-samples-exfat is not installed";
  // exFAT marks a deleted file's metadata unallocated only; the volume's
  // bitmap and upcase table are no files of the user's.
  TempDir target;
  SampleRun run = listAndRecover(part, disk, start, target.path());
  std::set<std::string> listed;
  for (const std::string &name : run.names)
    if (name.rfind("-ORPHAN_FILE-", 0) != 0)
      listed.insert(name);
  EXPECT_EQ(listed, originalFiles());
  EXPECT_EQ(run.deleted, (int)run.names.size() - 18);
  EXPECT_EQ(run.recovered, (int)run.names.size());
}

// $Volume (record 3) and $Bitmap (record 6) unreadable: the first is read
// from $MFTMirr, the second stood in for by an empty bitmap; the volume
// counts as damaged and lists every file.
TEST_F(ListingEngineSamples, NtfsListsWithoutItsVolumeOrBitmapRecord)
{
  if (!load("ntfs"))
    GTEST_SKIP() << "forensics-samples-ntfs is not installed";
  std::set<std::string> allOriginals;
  for (const std::string &name : originalFiles())
    allOriginals.insert(baseName(name));
  const std::string stat = testsupport::run_output("/usr/bin/fsstat " + part);
  const size_t mft_at = stat.find("First Cluster of MFT: ");
  const size_t cluster_at = stat.find("Cluster Size: ");
  ASSERT_NE(mft_at, std::string::npos);
  ASSERT_NE(cluster_at, std::string::npos);
  const uint64_t mft = std::stoull(stat.substr(mft_at + 22)) * std::stoull(stat.substr(cluster_at + 14));
  for (uint64_t record : {3, 6}) {
    SCOPED_TRACE(record);
    TempDir copy, target;
    const std::string damaged = copy.file("ntfs.part");
    tskfixture::must_run("/usr/bin/cp " + part + " " + damaged);
    tskfixture::patch(damaged, mft + record * 1024, std::vector<uint8_t>(1024, 0));
    EXPECT_NE(testsupport::run("/usr/bin/fls " + damaged + " >/dev/null 2>&1"), 0);
    SampleRun run = listAndRecover(damaged, disk, start, target.path());
    std::set<std::string> listed;
    for (const std::string &name : run.names)
      if (name[0] != '$')
        listed.insert(baseName(name));
    EXPECT_EQ(listed, allOriginals);
    EXPECT_EQ(run.deleted, 18);
    // Only $Bitmap, and $LogFile's tail under the stood-in bitmap, read
    // otherwise than on the disk.
    EXPECT_GE(run.recovered, (int)run.names.size() - 2);
  }
}

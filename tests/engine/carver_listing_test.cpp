// Partition Recovery through the worker with the real carving engine: the
// FAT and NTFS partitions it is given, or finds itself on a disk whose table
// was wiped, are listed under "File System" through their directory readers,
// carved only where their file systems leave space free, and every listed
// file recovers and previews from the reader's copy.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "disk/io/disk_desc.h"
#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "engine/app_folder.h"
#include "engine/found_file_registry.h"
#include "engine/recovery_engine_carver.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread.h"
#include "engine/volume.h"
#include "tests/disk/fat_volume.h"
#include "tests/engine/recovery_thread_fixture.h"
#include "tests/engine/tsk_fixtures.h"

using testsupport::TempDir;
using tskfixture::must_run;

namespace {

const uint64_t kFatStart = 1 << 20;
const uint64_t kFatSize = 16 << 20;
const uint64_t kNtfsStart = kFatStart + kFatSize;
const uint64_t kNtfsSize = 8 << 20;
const uint64_t kPhotoOffset = 12 << 20;  // inside the FAT volume, in space no entry names

// The partitions the lost-partition search would find: those of the disk's own table.
class TableSearchCarver : public RecoveryEngineWin32Carver {
public:
  using RecoveryEngineWin32Carver::RecoveryEngineWin32Carver;
  part_list_node *searchLostPartitions() override
  {
    disk_desc *medium = disk();
    return medium != nullptr ? medium->arch->read_part(medium, 0) : nullptr;
  }
};

std::string grayPpm(int width, int height, int seed)
{
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      ppm.append(3, static_cast<char>((x * seed + y * 7) & 0xff));
  return ppm;
}

std::vector<uint8_t> makeJpeg(const TempDir &dir, const std::string &name, int width, int height, int seed)
{
  testsupport::write_file(dir.file(name + ".ppm"), grayPpm(width, height, seed));
  must_run("/usr/bin/cjpeg -outfile " + dir.file(name) + " " + dir.file(name + ".ppm"));
  return testsupport::read_file(dir.file(name));
}

void collectFiles(VFSDirNode *folder, std::vector<VFSFileNode *> *files)
{
  for (int i = 0; i < folder->fileCount(); i++)
    files->push_back(folder->fileAt(i));
  for (int i = 0; i < folder->folderCount(); i++)
    collectFiles(folder->folderAt(i), files);
}

VFSDirNode *childNamed(VFSDirNode *folder, const QString &name)
{
  for (int i = 0; folder != nullptr && i < folder->folderCount(); i++)
    if (folder->folderAt(i)->name == name)
      return folder->folderAt(i);
  return nullptr;
}

// Path below "File System" -> The Sleuth Kit's address, for the deleted files of a volume.
std::map<QString, std::string> deletedFiles(const std::string &volume)
{
  std::map<QString, std::string> files;
  for (const auto &[path, inode] : fatvolume::FatVolume::deleted_regular_files(volume, "0"))
    files[QString::fromStdString(path)] = inode;
  return files;
}

QString pathBelow(const VFSFileNode *file, const VFSDirNode *top)
{
  QString path = file->name;
  for (const VFSDirNode *folder = file->parent; folder != nullptr && folder != top; folder = folder->parent)
    path = folder->name + QLatin1Char('/') + path;
  return path;
}

// Where the partitions come from: the disk's own table (the search stood in
// for), or the lost-partition search itself over the disk with its sector 0
// zeroed, run twice as a user may run it again.
enum class PartitionSource { Table, WipedTableSearch };

void partitionRecoveryListsCarvesAndRecovers(PartitionSource source)
{
  tskfixture::require_fixture_tools();
  REQUIRE_TOOL("/usr/bin/cjpeg");
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  ensureApplication();
  TempDir dir;
  const std::string fat = tskfixture::make_fat(dir);
  const std::vector<uint8_t> live = makeJpeg(dir, "live.jpg", 200, 150, 3);
  const std::vector<uint8_t> photo = makeJpeg(dir, "photo.jpg", 160, 120, 5);
  must_run("MTOOLS_SKIP_CHECK=1 /usr/bin/mcopy -i " + fat + " " + dir.file("live.jpg") + " ::/");
  must_run("/usr/bin/dd if=" + dir.file("photo.jpg") + " of=" + fat + " bs=1M seek=12 conv=notrunc status=none");
  const std::string ntfs = tskfixture::make_ntfs(dir);
  const std::string image = dir.file("disk.img");
  must_run("/usr/bin/truncate -s " + std::to_string(kNtfsStart + kNtfsSize + (1 << 20)) + " " + image);
  must_run("echo 'start=2048, size=32768, type=6\nstart=34816, size=16384, type=7' | /usr/sbin/sfdisk -q " + image +
           " >/dev/null");
  must_run("/usr/bin/dd if=" + fat + " of=" + image + " bs=1M seek=1 conv=notrunc status=none");
  must_run("/usr/bin/dd if=" + ntfs + " of=" + image + " bs=1M seek=17 conv=notrunc status=none");
  setApplicationFolder(QString::fromStdString(dir.file("app")));
  RecoveryJobContext job;
  if (source == PartitionSource::Table)
    job.engines.setCreator([](int kind, Volume *volume, int slot) {
      if (kind == RecoveryEngineKindCarving)
        return RecoveryEngineRoles(new TableSearchCarver(volume, slot));
      return newRecoveryEngineOfKind(kind, volume, slot);
    });
  else
    tskfixture::patch(image, 0, std::vector<uint8_t>(512, 0));

  const QString imagePath = QString::fromStdString(image);
  DiskVolume disk(QStringLiteral("test disk"), imagePath, QFileInfo(imagePath).size(), 512, 0, 1, PT_INTEL, false);
  job.selectedVolume = &disk;
  job.wizardMode = WizardModePartition;
  // Two identical searches store identical partition records.
  std::vector<QByteArray> stored;
  for (int run = 0; run < (source == PartitionSource::Table ? 1 : 2); run++) {
    ASSERT_TRUE(runWorkerJob(&job, RecoveryThreadPartitionRecovery));
    QCoreApplication::processEvents();
    QFile records(QString::fromStdString(dir.file("app")) + QStringLiteral("/dqdr_partslist.pro"));
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    stored.push_back(records.readAll());
  }
  EXPECT_FALSE(stored.front().isEmpty());
  EXPECT_EQ(stored.front(), stored.back());
  ASSERT_TRUE(job.rootFolder);
  // The search finds each file system where the table put it, with its size.
  std::vector<std::vector<uint64_t>> found;
  for (const part_list_node *node = job.foundPartitions; node != nullptr; node = node->next)
    found.push_back({node->part->part_offset, node->part->part_size, uint64_t(node->part->upart_type)});
  const std::vector<std::vector<uint64_t>> expected = {{kFatStart, kFatSize, UP_FAT16},
                                                        {kNtfsStart, kNtfsSize, UP_NTFS}};
  EXPECT_EQ(found, expected);

  // Each found partition's files are listed under "File System", the
  // deleted ones with the paths The Sleuth Kit gives them, the live ones
  // marked as live.
  const struct {
    const char *folder;
    std::string volume;
  } partitions[] = {{"0 FAT16", fat}, {"1 NTFS", ntfs}};
  std::vector<VFSFileNode *> listed;
  std::set<QString> liveNames;
  size_t deleted = 0;
  for (const auto &p : partitions) {
    SCOPED_TRACE(p.folder);
    VFSDirNode *fileSystem = childNamed(childNamed(job.rootFolder.get(), p.folder), QStringLiteral("File System"));
    ASSERT_NE(fileSystem, nullptr);
    std::vector<VFSFileNode *> files;
    collectFiles(fileSystem, &files);
    std::map<QString, std::string> expected = deletedFiles(p.volume);
    deleted += expected.size();
    std::map<QString, std::string> got;
    for (VFSFileNode *file : files) {
      EXPECT_EQ(file->readerFlag, 1);
      if (file->deleted == 0) {
        liveNames.insert(pathBelow(file, fileSystem));
        continue;
      }
      got[pathBelow(file, fileSystem)] = expected.count(pathBelow(file, fileSystem)) ? expected.at(pathBelow(file, fileSystem)) : "?";
      file->checked = 1;
      job.checkedFiles.insert(file, file);
      listed.push_back(file);
    }
    EXPECT_EQ(got, expected);
  }
  EXPECT_EQ(liveNames.count(QStringLiteral("live.jpg")), 1u);
  // docs/a.bin of the FAT volume (e.bin's entry went to live.jpg) and the NTFS volume's two.
  ASSERT_EQ(deleted, 3u);
  ASSERT_EQ(listed.size(), deleted);

  // Carving took the photo no entry names and not the live one: the live
  // file's clusters were left out of the search.
  std::vector<VFSFileNode *> carved;
  collectFiles(childNamed(childNamed(job.rootFolder.get(), QStringLiteral("0 FAT16")), QStringLiteral("Raw Files")),
               &carved);
  std::vector<std::vector<uint8_t>> carvedBytes;
  for (VFSFileNode *file : carved) {
    QByteArray head;
    job.engines.forFile(file)->readFileHead(file, &head, file->size);
    carvedBytes.emplace_back(head.begin(), head.end());
  }
  EXPECT_NE(std::find(carvedBytes.begin(), carvedBytes.end(), photo), carvedBytes.end());
  EXPECT_EQ(std::find(carvedBytes.begin(), carvedBytes.end(), live), carvedBytes.end());

  // Every listed file recovers byte-exact, with its listed time, and its
  // preview starts with the same bytes.
  const std::string target = dir.file("target");
  job.engines.setTargetFolderOnAll(QString::fromStdString(target + "/"));
  ASSERT_TRUE(runWorkerJob(&job, RecoveryThreadRecover, 60000));
  for (VFSFileNode *file : listed) {
    const bool onFat = pathBelow(file, job.rootFolder.get()).startsWith(QStringLiteral("0 FAT16/"));
    const QString below = pathBelow(file, childNamed(childNamed(job.rootFolder.get(), onFat ? "0 FAT16" : "1 NTFS"),
                                                     QStringLiteral("File System")));
    SCOPED_TRACE(below.toStdString());
    const std::string volume = onFat ? fat : ntfs;
    const std::vector<uint8_t> truth = fatvolume::FatVolume::icat(volume, "0", deletedFiles(volume).at(below));
    const std::string output =
        target + "/DqRecoveredFiles/" + (file->parent->fullPath() + file->name).toStdString();
    EXPECT_EQ(testsupport::read_file(output), truth);
    struct stat info;
    ASSERT_EQ(stat(output.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, file->modificationTime.toSecsSinceEpoch());
    QByteArray head;
    job.engines.forFile(file)->readFileHead(file, &head, 64);
    EXPECT_EQ(std::vector<uint8_t>(head.begin(), head.end()),
              std::vector<uint8_t>(truth.begin(), truth.begin() + std::min<size_t>(64, truth.size())));
  }

  job.engines.closeAll();
  part_list_free(job.foundPartitions);
  delete job.foundPartitionsDisk;
  setApplicationFolder(QString());
}

}  // namespace

TEST(CarverListing, FoundFatAndNtfsPartitionsAreListedCarvedInFreeSpaceRecoveredAndPreviewed)
{
  partitionRecoveryListsCarvesAndRecovers(PartitionSource::Table);
}

TEST(CarverListing, PartitionsOfAWipedTableAreFoundAndTheirDeletedFilesRecoveredExact)
{
  partitionRecoveryListsCarvesAndRecovers(PartitionSource::WipedTableSearch);
}

// A found partition of a kind no directory reader lists (the exFAT sample's,
// its disk's sector 0 zeroed) is listed by the listing engine at its
// offset: every file by name, the deleted ones marked, each recovered
// through that engine byte for byte.
TEST(CarverListing, AFoundExfatPartitionIsListedAtItsOffsetAndRecovered)
{
  const std::string sample = testsupport::forensics_sample("exfat");
  if (sample.empty())
    GTEST_SKIP() << "forensics-samples-exfat is not installed";
  ensureApplication();
  TempDir dir;
  const std::string image = dir.file("exfat.img");
  must_run("/bin/cp " + sample + " " + image);
  tskfixture::patch(image, 0, std::vector<uint8_t>(512, 0));
  setApplicationFolder(QString::fromStdString(dir.file("app")));
  const QString imagePath = QString::fromStdString(image);
  DiskVolume disk(QStringLiteral("test disk"), imagePath, QFileInfo(imagePath).size(), 512, 0, 1, PT_INTEL, false);
  RecoveryJobContext job;
  job.selectedVolume = &disk;
  job.wizardMode = WizardModePartition;
  ASSERT_TRUE(runWorkerJob(&job, RecoveryThreadPartitionRecovery, 300000));
  QCoreApplication::processEvents();
  ASSERT_TRUE(job.rootFolder);
  VFSDirNode *fileSystem = childNamed(childNamed(job.rootFolder.get(), QStringLiteral("0 EXFAT")),
                                      QStringLiteral("File System"));
  ASSERT_NE(fileSystem, nullptr);
  std::vector<VFSFileNode *> files;
  collectFiles(fileSystem, &files);
  std::set<QString> names;
  int deleted = 0;
  for (VFSFileNode *file : files) {
    if (file->name.startsWith(QLatin1String("OrphanFile-")))
      continue;
    names.insert(pathBelow(file, fileSystem));
    deleted += file->deleted;
    file->checked = 1;
    job.checkedFiles.insert(file, file);
  }
  EXPECT_EQ(names.size(), 36u);
  EXPECT_EQ(names.count(QStringLiteral("pic2/d-debian.xcf")), 1u);
  EXPECT_EQ(names.count(QStringLiteral("pic1/debian.png")), 1u);
  EXPECT_EQ(deleted, 18);

  const std::string target = dir.file("target");
  job.engines.setTargetFolderOnAll(QString::fromStdString(target + "/"));
  ASSERT_TRUE(runWorkerJob(&job, RecoveryThreadRecover, 120000));
  int exact = 0;
  for (VFSFileNode *file : job.checkedFiles.values()) {
    const std::string output = target + "/DqRecoveredFiles/" + (file->parent->fullPath() + file->name).toStdString();
    exact += testsupport::read_file(output) == tskfixture::icat(sample, file->metadataAddress, "-o 2048");
  }
  EXPECT_EQ(exact, 36);

  job.engines.closeAll();
  part_list_free(job.foundPartitions);
  delete job.foundPartitionsDisk;
  setApplicationFolder(QString());
}

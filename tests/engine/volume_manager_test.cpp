/*
 * Runs the volume manager against a made-up machine: a sysfs tree, a device folder of image files
 * and a mount table, all in a temporary folder. A test first writes disks, kernel partitions and
 * mounts, then builds the manager on those roots, which reads them during construction, and
 * compares the volumes it lists with what was written. Other tests cover loaded images, the lookup
 * of saved results, file system codes and the disk made from found partitions. One runs real scans
 * on listed partitions, and one forks an unprivileged child to count disks that cannot be opened.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "disk/io/lists.h"
#include "disk/tables/part_desc.h"
#include "engine/volume.h"
#include "engine/app_folder.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread.h"
#include "engine/volume_manager.h"
#include "platform/volumes.h"
#include "tests/engine/recovery_thread_fixture.h"
#include "tests/engine/tsk_fixtures.h"
#include "tests/support/test_support.h"

using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Resolves symbolic links, so that a temporary folder reached through one is written to the mount
// table under its real path. A path that cannot be resolved comes back unchanged.
std::string resolved(const std::string &path)
{
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? buffer : path;
}

// A machine made of files: a sysfs tree, a /dev folder whose disks are image
// files, and a mount table.
struct FakeMachine {
  TempDir dir;
  VolumeManagerRoots roots;
  // The whole mount table so far. The file is rewritten from this text at each mount, so earlier
  // lines are kept.
  std::string mounts;

  // Starts with no disks and an empty mount table. Tests add what they need before they construct
  // a manager, since later changes would not be in its list.
  FakeMachine()
  {
    roots.sysfs = dir.file("sys");
    roots.dev = dir.file("dev");
    roots.mountinfo = dir.file("mountinfo");
    fs::create_directories(roots.sysfs + "/block");
    fs::create_directories(roots.dev);
    testsupport::write_file(roots.mountinfo, "");
  }

  // A disk image laid out by an sfdisk script.
  std::string addDisk(const std::string &name, int mib, const std::string &script, bool removable = false)
  {
    // The image stands directly in the device folder, so its path is also the device path the
    // manager reports. The script passes through the shell's `printf`, which is why callers write
    // "\\n" for a line end; a single quote or a percent sign in it would not survive.
    const std::string image = roots.dev + "/" + name;
    EXPECT_EQ(testsupport::run("/usr/bin/truncate -s " + std::to_string(mib) + "M " + image), 0);
    EXPECT_EQ(testsupport::run("printf '" + script + "' | /usr/sbin/sfdisk -q " + image), 0);
    const std::string block = roots.sysfs + "/block/" + name;
    fs::create_directories(block + "/device");
    testsupport::write_file(block + "/removable", removable ? "1\n" : "0\n");
    testsupport::write_file(block + "/dev", "8:0\n");
    return image;
  }

  // Adds the kernel's view of a partition, which is separate from the table inside the image; a
  // test can let the two differ. Start and size are in 512-byte sectors. The partition number
  // doubles as the minor device number, and `mount` uses that to refer to it.
  void addKernelPartition(const std::string &disk, int number, uint64_t start, uint64_t sectors)
  {
    const std::string name = disk + std::to_string(number);
    const std::string folder = roots.sysfs + "/block/" + disk + "/" + name;
    fs::create_directories(folder);
    testsupport::write_file(folder + "/partition", std::to_string(number) + "\n");
    testsupport::write_file(folder + "/start", std::to_string(start) + "\n");
    testsupport::write_file(folder + "/size", std::to_string(sectors) + "\n");
    testsupport::write_file(folder + "/dev", "8:" + std::to_string(number) + "\n");
  }

  // Adds one line in the format of /proc/self/mountinfo. `mount(1, "/m", "vfat", "/dev/vdq1")`
  // gives "40 1 8:1 / /m rw,relatime shared:1 - vfat /dev/vdq1 rw". The device numbers tie the
  // line to a kernel partition; the source after the dash is the other way to match it.
  void mount(int minor, const std::string &point, const std::string &type, const std::string &source)
  {
    mounts += "40 1 8:" + std::to_string(minor) + " / " + point + " rw,relatime shared:1 - " + type + " " + source +
              " rw\n";
    testsupport::write_file(roots.mountinfo, mounts);
  }
};

// Formats a FAT inside a disk image. Mind the units: the position is in sectors but the size is in
// KiB, so a partition of 8192 sectors takes 4096. Returns the exit status, 0 on success.
int fat_at(const std::string &image, uint64_t sector, uint64_t kib, const char *label)
{
  return testsupport::run("/usr/sbin/mkfs.fat -n " + std::string(label) + " --offset=" + std::to_string(sector) + " " +
                          image + " " + std::to_string(kib) + " >/dev/null 2>&1");
}

}  // namespace

TEST(VolumeManager, MountedAndUnmountedPartitionsOfAFakeDisk)
{
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  FakeMachine machine;
  // Four table partitions; the kernel knows only the first three.
  const std::string image = machine.addDisk(
      "vdq", 32,
      "start=2048,size=8192,type=6,bootable\\nstart=10240,size=8192,type=83\\nstart=18432,size=4096,type=83\\n"
      "start=22528,size=4096,type=83\\n",
      true);
  ASSERT_EQ(fat_at(image, 2048, 4096, "MYSTICK"), 0);
  machine.addKernelPartition("vdq", 1, 2048, 8192);
  machine.addKernelPartition("vdq", 2, 10240, 8192);
  machine.addKernelPartition("vdq", 3, 18432, 4096);
  // The machine's own folder plays the mount point. It has to be a real folder, because free space
  // is asked of the system for that path.
  const std::string mountPoint = resolved(machine.dir.path());
  // Mounted by its device numbers, and once more elsewhere by its source.
  machine.mount(1, mountPoint, "vfat", "/dev/vdq1");
  machine.mount(99, "/elsewhere", "vfat", "/dev/vdq1");

  // Three volumes are expected below although the table has four entries: a partition the kernel
  // does not know is not listed.
  VolumeManagerWin32 manager(true, 1, machine.roots);
  ASSERT_TRUE(manager.isEnumerated());
  ASSERT_EQ(manager.diskCount(), 1);
  Volume *disk = manager.diskAt(0);
  EXPECT_EQ(manager.diskAt(1), nullptr);
  EXPECT_EQ(disk->kind(), VolumeDisk);
  EXPECT_EQ(disk->devicePath(), QString::fromStdString(image));
  EXPECT_EQ(disk->size(), 32u << 20);
  EXPECT_EQ(disk->sectorSize(), 512u);
  EXPECT_EQ(static_cast<DiskVolume *>(disk)->tableKind(), PT_INTEL);
  EXPECT_EQ(static_cast<DiskVolume *>(disk)->busValue(), 1);
  EXPECT_EQ(static_cast<DiskVolume *>(disk)->displayName(), "Harddisk0");
  EXPECT_EQ(disk->typeText(), "Removable");

  ASSERT_EQ(disk->partitionCount(), 3);
  const Volume *stick = disk->partitionAt(0);
  EXPECT_EQ(stick->devicePath(), QString::fromStdString(machine.roots.dev + "/vdq1"));
  EXPECT_EQ(stick->rootPath(), "vdq1:/");
  // Two lines of the mount table fit this partition; the name shows the mount point of the one
  // that matches by device numbers.
  EXPECT_EQ(stick->name(), QStringLiteral("MYSTICK (%1)").arg(QString::fromStdString(mountPoint)));
  EXPECT_EQ(stick->fileSystemName(), "vfat");
  EXPECT_EQ(stick->size(), 8192u * 512);
  EXPECT_EQ(stick->bootable(), 1);
  EXPECT_EQ(stick->parentDisk(), disk);
  EXPECT_TRUE(manager.hasDriveLetter(stick));
  // Listing uses one code for the whole FAT family, so this does not say the volume is a FAT32.
  EXPECT_EQ(stick->fsCode(), FsCodeFat32);
  struct statvfs info;
  ASSERT_EQ(statvfs(mountPoint.c_str(), &info), 0);
  // Other tests write beside it meanwhile: near is all that can be asked.
  const double expected = static_cast<double>(info.f_bavail) * info.f_frsize;
  EXPECT_NEAR(static_cast<double>(stick->availableBytes()), expected, 256.0 * (1 << 20));

  // The other two hold no file system and are not mounted. They have no path of their own to show,
  // and their full size counts as available.
  for (int i = 1; i < 3; i++) {
    const Volume *loose = disk->partitionAt(i);
    EXPECT_EQ(loose->devicePath(), "No Letter");
    EXPECT_EQ(loose->rootPath(), "No Letter");
    EXPECT_EQ(loose->name(), "no label");
    EXPECT_EQ(loose->availableBytes(), loose->size());
    EXPECT_EQ(loose->fileSystemName(), "");
    EXPECT_FALSE(manager.hasDriveLetter(loose));
  }
  // Partitions without a letter have an extent here too; the second entry is the unmounted one at
  // sector 10240.
  EXPECT_EQ(manager.driveLetterExtents().size(), 3);
  EXPECT_EQ(manager.driveLetterExtents()[1].firstSector, 10240u);

  // A target inside the mount belongs to the stick and its disk.
  EXPECT_EQ(manager.findPartitionByPath(QString::fromStdString(mountPoint + "/not/yet/made")), stick);
  EXPECT_EQ(manager.findDiskByPath(QString::fromStdString(mountPoint)), disk);
  // A path outside the mount belongs to no listed partition; it must not fall back to some disk.
  EXPECT_EQ(manager.findPartitionByPath("/proc"), nullptr);

  // Saved results name their volume by disk path, disk name, root and size.
  EXPECT_EQ(manager.findSavedVolume(VolumeDisk, disk->devicePath(), "", "", 0, 0), disk);
  EXPECT_EQ(manager.findSavedVolume(VolumeDisk, "/dev/other", "", "", 0, 0), nullptr);
  // Two partitions share the root "No Letter", so only the size tells them apart: 8192 sectors for
  // the second, 4096 for the third. The root name is compared without regard to case, as "VDQ1:/"
  // shows.
  const Volume *third = disk->partitionAt(2);
  EXPECT_EQ(manager.findSavedVolume(VolumePartition, disk->devicePath(), disk->name(), "VDQ1:/", stick->size(), 0),
            stick);
  EXPECT_EQ(manager.findSavedVolume(VolumePartition, disk->devicePath(), disk->name(), "No Letter", third->size(), 0),
            third);
  EXPECT_EQ(manager.findSavedVolume(VolumePartition, "/dev/other", disk->name(), "vdq1:/", stick->size(), 0), nullptr);
  // With path, name and root all right, a wrong size is still enough to reject the match.
  EXPECT_EQ(manager.findSavedVolume(VolumePartition, disk->devicePath(), disk->name(), "vdq1:/", 12345, 0), nullptr);
}

TEST(VolumeManager, ImagesAndSavedImages)
{
  FakeMachine machine;
  VolumeManagerWin32 manager(true, 1, machine.roots);
  EXPECT_EQ(manager.diskCount(), 0);
  testsupport::write_file(machine.dir.file("a.dqd"), std::vector<uint8_t>(4096, 1));
  const QString path = QString::fromStdString(machine.dir.file("a.dqd"));
  // The manager takes over the image created here; the test does not delete it.
  manager.setImage(new ImageVolume("a.dqd", path, 4096, 0, 512, FsCodeFat16, 1));
  ASSERT_EQ(manager.imageCount(), 1);
  Volume *image = manager.imageAt(0);
  EXPECT_EQ(manager.imageAt(1), nullptr);
  EXPECT_EQ(image->imagePath(), path);
  EXPECT_EQ(manager.findSavedVolume(VolumeImage, "none", "none", path, 4096, 0), image);
  // Path and size must both fit: one byte more, or one letter more in the path, finds nothing.
  EXPECT_EQ(manager.findSavedVolume(VolumeImage, "none", "none", path, 4097, 0), nullptr);
  EXPECT_EQ(manager.findSavedVolume(VolumeImage, "none", "none", path + "x", 4096, 0), nullptr);
  // A saved result of another image of the same size is not the loaded image's.
  testsupport::write_file(machine.dir.file("b.dqd"), std::vector<uint8_t>(4096, 2));
  EXPECT_EQ(manager.findSavedVolume(VolumeImage, "none", "none", QString::fromStdString(machine.dir.file("b.dqd")),
                                    4096, 0),
            nullptr);
  // Removal goes by the name the image was given, and reports whether there was one to remove.
  EXPECT_FALSE(manager.removeImage("b.dqd"));
  EXPECT_TRUE(manager.removeImage("a.dqd"));
  EXPECT_EQ(manager.imageCount(), 0);
  EXPECT_FALSE(manager.removeImage(""));
}

TEST(VolumeManager, ShowsTheFirst29PartitionsOfADisk)
{
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  FakeMachine machine;
  // A GPT, because an MBR has room for only four entries without an extended partition. The 31
  // partitions of 256 sectors lie end to end from sector 2048 and stop at 9984, well inside the 16
  // MiB image.
  std::string script = "label: gpt\\n";
  for (int i = 0; i < 31; i++)
    script += "start=" + std::to_string(2048 + i * 256) + ",size=256\\n";
  machine.addDisk("vdr", 16, script);
  for (int i = 0; i < 31; i++)
    machine.addKernelPartition("vdr", i + 1, 2048 + i * 256, 256);
  VolumeManagerWin32 manager(true, 1, machine.roots);
  ASSERT_EQ(manager.diskCount(), 1);
  EXPECT_EQ(static_cast<DiskVolume *>(manager.diskAt(0))->tableKind(), PT_EFI_GPT);
  // The last two of the 31 are dropped. Index 28 is the last valid one, and asking for 29 gives
  // null rather than reading past the end.
  ASSERT_EQ(manager.diskAt(0)->partitionCount(), 29);
  EXPECT_EQ(manager.diskAt(0)->partitionAt(28)->size(), 256u * 512);
  EXPECT_EQ(manager.diskAt(0)->partitionAt(29), nullptr);
}

TEST(VolumeManager, KernelPartitionsComeFromSysfsInHalfKilobyteUnits)
{
  FakeMachine machine;
  // A folder beside the partitions that has no "partition" file, as real sysfs has; it must not be
  // listed.
  fs::create_directories(machine.roots.sysfs + "/block/vds/holders");
  // Partition 2 is added before partition 1, yet the result has to come back with vds1 first.
  // Sectors become bytes on the way: start 8 is reported as 4096.
  machine.addKernelPartition("vds", 2, 4096, 100);
  machine.addKernelPartition("vds", 1, 8, 8);
  const auto partitions = platform_list_partitions("/dev/vds", machine.roots.sysfs);
  ASSERT_EQ(partitions.size(), 2u);
  EXPECT_EQ(partitions[0].name, "vds1");
  EXPECT_EQ(partitions[0].start, 8u * 512);
  EXPECT_EQ(partitions[1].start, 4096u * 512);
  EXPECT_EQ(partitions[1].size, 100u * 512);
  EXPECT_EQ(partitions[1].minor, 2u);
}

TEST(VolumeManager, FileSystemCodes)
{
  // The three FAT kinds share code 3. Kinds that are recognised but not read give 255, and an
  // unknown one gives 0. The disk made from found partitions, tested further down, uses separate
  // codes for each FAT kind.
  const struct {
    int kind;
    quint16 enumerated;
  } cases[] = {{UP_UNK, 0},  {UP_FAT12, 3}, {UP_FAT16, 3},   {UP_FAT32, 3},
               {UP_NTFS, 4}, {UP_EXFAT, 255}, {UP_EXT4, 255}, {UP_LINSWAP, 255}};
  for (const auto &c : cases)
    EXPECT_EQ(enumeratedFsCode(c.kind), c.enumerated) << c.kind;
}

TEST(VolumeManager, FoundPartitionsDiskShowsEveryKindFound)
{
  DiskVolume disk("Model", "/dev/sdz", 1 << 30, 512, 2, 1, PT_INTEL, false);
  const struct {
    int kind;
    const char *label;
    int status;
  } found[] = {{UP_EXT4, "linux", STATUS_PRIM},   {UP_NTFS, "WIN", STATUS_PRIM_BOOT}, {UP_FAT12, "", STATUS_LOG},
               {UP_FAT16, "", STATUS_PRIM},       {UP_FAT32, "", STATUS_PRIM},        {UP_EXFAT, "X", STATUS_PRIM},
               {UP_LINSWAP, "", STATUS_PRIM}};
  part_list_node *list = nullptr;
  uint64_t offset = 0;
  for (const auto &f : found) {
    part_desc *part = part_desc_new(nullptr);
    part->upart_type = f.kind;
    part->status = f.status;
    // The offset is raised before it is stored, so the first partition starts at 1 MiB and each
    // later one begins where the one before it ends.
    part->part_offset = offset += 1 << 20;
    part->part_size = 1 << 20;
    set_part_label(part, f.label, PART_TEXT_SIZE);
    list = part_list_insert(list, part, 1, nullptr);
  }
  // The list is freed right after this, before the first check, so the new disk must hold its own
  // copies of labels, sizes and kinds.
  DiskVolume *made = makeFoundPartitionsDisk(&disk, list);
  part_list_free(list);
  EXPECT_EQ(made->devicePath(), "/dev/sdz");
  EXPECT_EQ(made->name(), "Model");
  // Kinds no reader lists are shown too, by their kind's name, to be carved.
  ASSERT_EQ(made->partitionCount(), 7);
  // With no device node to name, a found partition shows its position in the list and its kind, as
  // in "0 ext4". Its code keeps the FAT kinds apart: 1, 2 and 3.
  const struct {
    const char *device;
    quint16 code;
  } expected[] = {{"0 ext4", 255},  {"1 NTFS", 4},  {"2 FAT12", 1},          {"3 FAT16", 2},
                  {"4 FAT32", 3},   {"5 EXFAT", 26}, {"6 Linux SWAP", 255}};
  for (int i = 0; i < 7; i++) {
    EXPECT_EQ(made->partitionAt(i)->devicePath(), expected[i].device);
    EXPECT_EQ(made->partitionAt(i)->fsCode(), expected[i].code);
    EXPECT_NE(made->partitionAt(i)->rootPath(), "No Letter");
    EXPECT_EQ(made->partitionAt(i)->availableBytes(), 1u << 20);
  }
  EXPECT_EQ(made->partitionAt(0)->name(), "linux");
  EXPECT_EQ(made->partitionAt(1)->name(), "WIN");
  // Follows from the status: the NTFS entry was marked STATUS_PRIM_BOOT, the FAT12 one STATUS_LOG.
  EXPECT_EQ(made->partitionAt(1)->bootable(), 1);
  EXPECT_EQ(made->partitionAt(2)->bootable(), 0);
  // The caller owns the disk that `makeFoundPartitionsDisk` returns.
  delete made;
}

namespace {

// The names of the files a scan listed below `folder`.
QStringList listedNames(const VFSDirNode *folder)
{
  // Goes depth first, a folder's own files before those of its subfolders. Repeated names stay in
  // the list, so a caller can count them.
  QStringList names;
  for (int i = 0; i < folder->fileCount(); i++)
    names << folder->fileAt(i)->name;
  for (int i = 0; i < folder->folderCount(); i++)
    names << listedNames(folder->folderAt(i));
  return names;
}

}  // namespace

// Unmounted partitions whose file systems the program reads have a letter,
// whatever their table type says, and a fast scan of one found in the list
// by its device path lists its files: deleted ones too, and through the
// tolerant opens when its boot sector is damaged.
TEST(VolumeManager, UnmountedFileSystemsHaveLettersAndAreListed)
{
  tskfixture::require_fixture_tools();
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  ensureApplication();
  FakeMachine machine;
  // The two FAT images are made in folders of their own, so damaging one leaves the other intact.
  testsupport::TempDir fatDir, ntfsDir, damagedDir;
  const std::string fat = tskfixture::make_fat(fatDir);
  const std::string ntfs = tskfixture::make_ntfs(ntfsDir);
  const std::string damaged = tskfixture::make_fat(damagedDir);
  tskfixture::damage_boot_sector(damaged);
  const std::string blank = machine.dir.file("blank.img");
  tskfixture::must_run("/usr/bin/truncate -s 1M " + blank);
  // A FAT in a "Linux" partition, an NTFS, a FAT whose boot sector no check
  // accepts, and nothing.
  const std::vector<std::pair<std::string, int>> parts = {{fat, 0x83}, {ntfs, 0x07}, {damaged, 0x0e}, {blank, 0x83}};
  const std::string disk = tskfixture::make_disk(machine.dir, parts);
  // The finished image is moved into the device folder under the name sysfs will give it. This has
  // to happen before the manager is built.
  fs::rename(disk, machine.roots.dev + "/vdu");
  fs::create_directories(machine.roots.sysfs + "/block/vdu/device");
  testsupport::write_file(machine.roots.sysfs + "/block/vdu/dev", "8:16\n");
  // Repeats the layout of the disk image, where the partitions lie one after another from sector
  // 2048. The start and size given to the kernel's view must agree with the image's own table; the
  // 1 MiB blank, for example, takes 2048 sectors.
  uint64_t start = 2048;
  for (size_t i = 0; i < parts.size(); i++) {
    const uint64_t sectors = fs::file_size(parts[i].first) / 512;
    machine.addKernelPartition("vdu", int(i + 1), start, sectors);
    // The partition nodes, as the kernel shows a partition's bytes.
    fs::copy_file(parts[i].first, machine.roots.dev + "/vdu" + std::to_string(i + 1));
    start += sectors;
  }

  VolumeManagerWin32 manager(true, 1, machine.roots);
  ASSERT_EQ(manager.diskCount(), 1);
  const Volume *vdu = manager.diskAt(0);
  ASSERT_EQ(vdu->partitionCount(), 4);
  // The expected kind comes from the contents, not the table: the first partition has type 0x83
  // but shows as FAT16. The damaged FAT loses its label, yet still gets a kind and a code. The
  // blank fourth partition is checked after the loop.
  const struct {
    const char *name;
    const char *fileSystem;
    quint16 code;
  } expected[] = {{"FIXTURE (FAT16)", "FAT16", FsCodeFat32},
                  {"no label (NTFS)", "NTFS", FsCodeNtfs},
                  {"no label (fat16)", "fat16", FsCodeFat32}};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const Volume *partition = vdu->partitionAt(i);
    const QString kernelName = QStringLiteral("vdu%1").arg(i + 1);
    EXPECT_EQ(partition->devicePath(), QString::fromStdString(machine.roots.dev) + "/" + kernelName);
    EXPECT_EQ(partition->rootPath(), kernelName + ":/");
    EXPECT_EQ(partition->name(), expected[i].name);
    EXPECT_EQ(partition->fileSystemName(), expected[i].fileSystem);
    EXPECT_EQ(partition->fsCode(), expected[i].code);
    EXPECT_EQ(partition->availableBytes(), partition->size());
    // Having a root path such as "vdu1:/" is not the same as having a drive letter: the first
    // needs a readable file system, the second a mount.
    EXPECT_FALSE(manager.hasDriveLetter(partition)) << "not mounted";
    EXPECT_EQ(manager.findVolumeByDevicePath(partition->devicePath()), partition);
  }
  EXPECT_EQ(vdu->partitionAt(3)->devicePath(), "No Letter");
  EXPECT_EQ(vdu->partitionAt(3)->fileSystemName(), "");
  // "No Letter" is a text for display that several partitions may share, so it must not work as a
  // key.
  EXPECT_EQ(manager.findVolumeByDevicePath("No Letter"), nullptr);
  // Picked by its node, it is still the partition to carve.
  EXPECT_EQ(manager.findVolumeByDevicePath(QString::fromStdString(machine.roots.dev + "/vdu4")), vdu->partitionAt(3));
  EXPECT_EQ(manager.findVolumeByDevicePath(vdu->devicePath()), vdu);

  // Points the application folder into the temporary machine for the scans. It is reset at the end
  // so that later tests do not inherit a folder that is gone.
  setApplicationFolder(QString::fromStdString(machine.dir.file("app")));
  // Scans the intact FAT and the damaged one; they hold the same files, so the same names are
  // expected from both.
  for (int i : {0, 2}) {
    SCOPED_TRACE(i);
    // Declared before the thread that points to it, so the thread is destroyed first.
    RecoveryJobContext job;
    job.selectedVolume = manager.findVolumeByDevicePath(vdu->partitionAt(i)->devicePath());
    job.wizardMode = WizardModeFiles;
    RdkRecoveryThread thread(&job);
    // Connected before the thread starts, so that no warning can be missed.
    QSignalSpy warnings(&thread, &RdkRecoveryThread::displayEngineMessageDlgInThread);
    thread.setMode(RecoveryThreadScan);
    thread.start();
    ASSERT_TRUE(finishJob(thread, 120000));
    // Delivers the events the scan left queued for this thread before its results are checked.
    QCoreApplication::processEvents();
    ASSERT_TRUE(job.rootFolder);
    ASSERT_GE(job.rootFolder->folderCount(), 1);
    const VFSDirNode *fileSystem = job.rootFolder->folderAt(0);
    ASSERT_EQ(fileSystem->name, "File System");
    const QStringList names = listedNames(fileSystem);
    // Live files, and the deleted ones as the listing names them.
    EXPECT_EQ(names.count("_.bin"), 2) << names.join(' ').toStdString();
    EXPECT_TRUE(names.contains("b.txt")) << names.join(' ').toStdString();
    // Opening the damaged volume must warn the user exactly once, and the intact one not at all.
    EXPECT_EQ(warnings.count(), i == 2 ? 1 : 0);
    // Closes what this scan opened before the job goes away and the next pass begins.
    job.engines.closeAll();
  }
  setApplicationFolder(QString());
}

// Disks a user without root or the disk group cannot open are counted, so the
// volume page can say why its list is empty.
TEST(VolumeManager, CountsDisksRefusedForWantOfRights)
{
  REQUIRE_TOOL("/usr/sbin/sfdisk");
  FakeMachine machine;
  const std::string image = machine.addDisk("vdv", 4, "start=2048,size=4096,type=83\\n");
  machine.addDisk("vdw", 4, "start=2048,size=4096,type=83\\n");
  // Leaves the first disk readable by its owner alone, while the second is opened to everyone
  // below. That gives the child one disk of each sort.
  ASSERT_EQ(chmod(image.c_str(), 0600), 0);
  // Everything else of the fake machine can be walked by anyone.
  for (const std::string &path : {machine.dir.path(), machine.roots.dev})
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  ASSERT_EQ(chmod((machine.roots.dev + "/vdw").c_str(), 0644), 0);

  EXPECT_EQ(VolumeManagerWin32(true, 1, machine.roots).refusedDiskCount(), geteuid() == 0 ? 0 : 1);
  if (geteuid() != 0)
    return;
  // Root opens everything: the count is taken as an unprivileged user.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group must change first: once the user id is given up, the process no longer has the
    // right to change its group. Exit code 100 means the rights could not be dropped, and cannot
    // be mistaken for the expected 11.
    if (setgid(65534) != 0 || setuid(65534) != 0)
      _exit(100);
    // A new manager is needed here, since the disks are opened while it is constructed and must
    // meet the lowered rights.
    VolumeManagerWin32 manager(true, 1, machine.roots);
    // Packs both counts into the exit code, tens for refused and units for listed: 1 * 10 + 1 =
    // 11. `_exit` ends the child without running destructors, so it does not delete the temporary
    // folder the parent still uses.
    _exit(manager.refusedDiskCount() * 10 + manager.diskCount());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 11) << "one disk refused, the other listed";
}

// A medium formatted without a partition table (a stick made a "superfloppy")
// offers its file system as a partition of its own, mounted or not.
TEST(VolumeManager, UnmountedFileSystemOnAWholeDiskHasALetter)
{
  REQUIRE_TOOL("/usr/sbin/mkfs.fat");
  FakeMachine machine;
  const std::string image = machine.roots.dev + "/vdx";
  // Creates the image as well as formatting it, 8192 KiB with the file system starting at its
  // first byte. There is no partition table, and no kernel partition is added to sysfs.
  ASSERT_EQ(testsupport::run("/usr/sbin/mkfs.fat -n WHOLE -C " + image + " 8192 >/dev/null"), 0);
  fs::create_directories(machine.roots.sysfs + "/block/vdx/device");
  testsupport::write_file(machine.roots.sysfs + "/block/vdx/dev", "8:32\n");

  VolumeManagerWin32 manager(true, 1, machine.roots);
  ASSERT_EQ(manager.diskCount(), 1);
  ASSERT_EQ(manager.diskAt(0)->partitionCount(), 1);
  const Volume *whole = manager.diskAt(0)->partitionAt(0);
  // The single partition has the disk's own device path, because there is no separate node for it,
  // and it covers the whole 8 MiB.
  EXPECT_EQ(whole->devicePath(), QString::fromStdString(image));
  EXPECT_EQ(whole->rootPath(), "vdx:/");
  EXPECT_EQ(whole->name(), "WHOLE (FAT12)");
  EXPECT_EQ(whole->size(), 8192u * 1024);
}

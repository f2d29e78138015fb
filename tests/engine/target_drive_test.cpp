/*
 * Checks how a recovery target is judged: whether it lies on a fixed, writable disk, how much room
 * it has, and whether it sits on the medium being scanned. Instead of the machine's own mounts,
 * the tests write made-up mount tables with mountLine into a temporary folder and hand over that
 * file's path. The question of which partition holds a path is answered by FolderOwners from a
 * list the test fills in first. Free space is the exception: it is asked of the real file system
 * under the temporary folder. Paths used as mount points are made canonical first, so that a
 * symbolic link on the way to the temporary folder cannot spoil the match.
 */
#include <gtest/gtest.h>

#include "engine/target_drive.h"
#include "engine/volume.h"
#include "engine/volume_manager.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QList>
#include <QPair>

#include <string>

namespace {

// Builds one line in the layout of Linux mountinfo. The options of the mount stand before the lone
// dash; the type, source and options of the file system follow it. The ids 30 and 1 are the same
// in each line, so two lines in one file differ by mount point and not by id.
std::string mountLine(const std::string &point, const std::string &options, const std::string &type,
                      const std::string &source, const std::string &superOptions, const char *device = "8:1")
{
  return "30 1 " + std::string(device) + " / " + point + " " + options + " shared:1 - " + type + " " + source + " " +
         superOptions + "\n";
}

// options and superOptions are kept apart because "ro" in either one is enough to make the target
// unfit, and the table tries both.
struct FixedDiskCase {
  const char *label;
  std::string options, type, source, superOptions;
  const char *device;
  bool fixed;
};

// Answers which disk and partition hold a path by the folder it lies in.
class FolderOwners : public VolumeManagerWin32 {
public:
  FolderOwners() : VolumeManagerWin32(false) {}
  void own(const QString &folder, Volume *partition) { owners_.append({folder, partition}); }
  // The added slash makes a folder own what lies below it but not a neighbour: /a owns /a/out, not
  // /ab/out, and not /a itself. The first folder added that matches wins.
  Volume *findPartitionByPath(const QString &path) const override
  {
    for (const auto &owner : owners_)
      if (path.startsWith(owner.first + QLatin1Char('/')))
        return owner.second;
    return nullptr;
  }
  // Derived from the partition, so the two lookups cannot disagree; a path without an owner has no
  // disk either.
  Volume *findDiskByPath(const QString &path) const override
  {
    const Volume *partition = findPartitionByPath(path);
    return partition != nullptr ? partition->parentDisk() : nullptr;
  }

private:
  // The partitions are borrowed, so the disks that hold them must outlive this object.
  QList<QPair<QString, Volume *>> owners_;
};

}  // namespace

TEST(TargetDrive, FixedUnlessOpticalNetworkPseudoOrReadOnly)
{
  // Device numbers with major 0 appear on both sides: tmpfs, overlay and fuseblk count as fixed,
  // nfs4 and proc do not. The verdict therefore cannot rest on that number alone.
  const FixedDiskCase cases[] = {
      {"ext4 on a disk", "rw,relatime", "ext4", "/dev/sda1", "rw", "8:1", true},
      {"usb stick", "rw,nosuid", "vfat", "/dev/sdc1", "rw,fmask=0022", "8:33", true},
      {"ntfs through fuse", "rw,relatime", "fuseblk", "/dev/sdb1", "rw,user_id=0", "0:52", true},
      {"tmpfs", "rw,nosuid", "tmpfs", "tmpfs", "rw,size=100k", "0:30", true},
      {"overlay", "rw,relatime", "overlay", "overlay", "rw,lowerdir=/a", "0:40", true},
      {"read-only mount", "ro,relatime", "ext4", "/dev/sda1", "rw", "8:1", false},
      {"read-only file system", "rw,relatime", "ext4", "/dev/sda1", "ro", "8:1", false},
      {"cd-rom", "rw,relatime", "iso9660", "/dev/sr0", "rw", "11:0", false},
      {"dvd as udf", "rw,relatime", "udf", "/dev/sr1", "rw", "11:1", false},
      {"nfs", "rw,relatime", "nfs4", "server:/export", "rw,vers=4.2", "0:60", false},
      {"samba", "rw,relatime", "cifs", "//server/share", "rw", "0:61", false},
      {"sshfs", "rw,nosuid", "fuse.sshfs", "me@host:", "rw", "0:62", false},
      {"proc", "rw,nosuid", "proc", "proc", "rw", "0:22", false},
      {"sysfs", "rw,nosuid", "sysfs", "sysfs", "rw", "0:21", false},
  };
  testsupport::TempDir dir;
  const std::string target = QDir(QString::fromStdString(dir.path())).canonicalPath().toStdString();
  const std::string mountinfo = dir.file("mountinfo");
  // None of these folders exists, so the answer has to come from the mount that covers the path.
  const QString missingBelowTarget = QString::fromStdString(target + "/not/yet/made");
  for (const FixedDiskCase &c : cases) {
    SCOPED_TRACE(c.label);
    // The target's own mount is the longest match; "/" stays a plain disk.
    testsupport::write_file(mountinfo, mountLine("/", "rw", "ext4", "/dev/sda2", "rw") +
                                           mountLine(target, c.options, c.type, c.source, c.superOptions, c.device));
    EXPECT_EQ(isDriveOnFixedDisk(missingBelowTarget, QString::fromStdString(mountinfo)), c.fixed);
    EXPECT_TRUE(isDriveOnFixedDisk("/", QString::fromStdString(mountinfo)));
  }
}

TEST(TargetDrive, UnknownMountsAreNotFixed)
{
  testsupport::TempDir dir;
  const std::string mountinfo = dir.file("mountinfo");
  const QString target = QString::fromStdString(dir.path());
  EXPECT_FALSE(isDriveOnFixedDisk(target, QString::fromStdString(dir.file("absent"))));
  testsupport::write_file(mountinfo, std::string("garbage line\n"));
  EXPECT_FALSE(isDriveOnFixedDisk(target, QString::fromStdString(mountinfo)));
  testsupport::write_file(mountinfo, mountLine("/", "rw", "ext4", "/dev/sda2", "rw"));
  EXPECT_FALSE(isDriveOnFixedDisk("", QString::fromStdString(mountinfo)));
  // The same target passes once a valid line covers it, which shows that the refusals above came
  // from the missing or unreadable table and the empty path.
  EXPECT_TRUE(isDriveOnFixedDisk(target, QString::fromStdString(mountinfo)));
}

TEST(TargetDrive, EscapedMountPointMatchesItsFolder)
{
  testsupport::TempDir dir;
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.file("my disk"))));
  const std::string base = QDir(QString::fromStdString(dir.path())).canonicalPath().toStdString();
  const std::string mountinfo = dir.file("mountinfo");
  testsupport::write_file(mountinfo, mountLine("/", "rw", "ext4", "/dev/sda2", "rw") +
                                         mountLine(base + "/my\\040disk", "rw", "nfs", "s:/e", "rw"));
  // The table holds the space as the octal escape \040. If it were not decoded, the path would
  // fall back to the "/" line, an ext4 disk, and the answer would be true instead of false.
  EXPECT_FALSE(isDriveOnFixedDisk(QString::fromStdString(base + "/my disk/x"), QString::fromStdString(mountinfo)));
  // "/my" is the leading text of "/my disk" but a different folder, so it belongs to "/" and stays
  // fixed.
  EXPECT_TRUE(isDriveOnFixedDisk(QString::fromStdString(base + "/my"), QString::fromStdString(mountinfo)));
}

TEST(TargetDrive, FreeBytesOfAFolderNotMadeYet)
{
  testsupport::TempDir dir;
  const quint64 existing = targetFreeBytes(QString::fromStdString(dir.path()));
  EXPECT_GT(existing, 0u);
  // Only a lower bound is checked, since free space can change between two calls.
  EXPECT_GT(targetFreeBytes(QString::fromStdString(dir.file("a/b/c"))), 0u);
  EXPECT_EQ(targetFreeBytes(""), 0u);
}

TEST(TargetDrive, RefusesTheScannedMediumAndWhatCannotBeWritten)
{
  testsupport::TempDir dir;
  const QString base = QDir(QString::fromStdString(dir.path())).canonicalPath();
  ASSERT_TRUE(QDir().mkpath(base + "/cd"));
  const std::string mountinfo = dir.file("mountinfo");
  testsupport::write_file(mountinfo, mountLine("/", "rw", "ext4", "/dev/sda2", "rw") +
                                         mountLine(base.toStdString() + "/cd", "ro", "iso9660", "/dev/sr0", "ro"));
  DiskVolume first("First", "/dev/sda", 1ULL << 30, 512, 0, 1, 0, false);
  DiskVolume second("Second", "/dev/sdb", 1ULL << 30, 512, 1, 1, 0, false);
  Volume *sda1 = first.addPartition("A", "/dev/sda1", "sda1:/", 1 << 20, 0, 0, FsCodeFat32, 0);
  Volume *sda2 = first.addPartition("B", "/dev/sda2", "sda2:/", 1 << 20, 0, 1, FsCodeFat32, 0);
  Volume *sdb1 = second.addPartition("C", "/dev/sdb1", "sdb1:/", 1 << 20, 0, 0, FsCodeFat32, 0);
  ImageVolume image("disk.img", base + "/a/disk.img", 1 << 20, 0, 512, FsCodeNone, 1);
  FolderOwners volumes;
  volumes.own(base + "/a", sda1);
  volumes.own(base + "/b", sda2);
  volumes.own(base + "/c", sdb1);
  // What counts as the source depends on what is scanned. With sda1 chosen, a target on sda2
  // passes although both share a disk; with the whole first disk chosen, the same target is
  // refused. A target that cannot be written is reported as such even when a source is given, and
  // an image file does not bar the partition it is stored on.
  const struct {
    const char *label;
    QString path;
    const Volume *source;
    TargetRefusal refusal;
  } cases[] = {
      {"optical, whatever is scanned", base + "/cd/out", nullptr, TargetRefusal::NotWritable},
      {"optical before the source", base + "/cd/out", sda1, TargetRefusal::NotWritable},
      {"nothing chosen yet", base + "/a/out", nullptr, TargetRefusal::None},
      {"the scanned partition", base + "/a/out/deeper", sda1, TargetRefusal::OnSourcePartition},
      {"another partition of its disk", base + "/b/out", sda1, TargetRefusal::None},
      {"a partition of the scanned disk", base + "/b/out", &first, TargetRefusal::OnSourceDisk},
      {"another disk", base + "/c/out", &first, TargetRefusal::None},
      {"a folder no partition owns", base + "/elsewhere", &first, TargetRefusal::None},
      {"beside a scanned image", base + "/a/out", &image, TargetRefusal::None},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(targetRefusal(c.path, c.source, &volumes, QString::fromStdString(mountinfo)), c.refusal);
  }
  // Without a volume manager nobody can say which partition holds the path, so a target on the
  // source itself is not refused.
  EXPECT_EQ(targetRefusal(base + "/a/out", sda1, nullptr, QString::fromStdString(mountinfo)), TargetRefusal::None);
}

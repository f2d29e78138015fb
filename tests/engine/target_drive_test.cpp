#include <gtest/gtest.h>

#include "engine/target_drive.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <string>

namespace {

std::string mountLine(const std::string &point, const std::string &options, const std::string &type,
                      const std::string &source, const std::string &superOptions, const char *device = "8:1")
{
  return "30 1 " + std::string(device) + " / " + point + " " + options + " shared:1 - " + type + " " + source + " " +
         superOptions + "\n";
}

struct FixedDiskCase {
  const char *label;
  std::string options, type, source, superOptions;
  const char *device;
  bool fixed;
};

}  // namespace

TEST(TargetDrive, FixedUnlessOpticalNetworkPseudoOrReadOnly)
{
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
  EXPECT_FALSE(isDriveOnFixedDisk(QString::fromStdString(base + "/my disk/x"), QString::fromStdString(mountinfo)));
  EXPECT_TRUE(isDriveOnFixedDisk(QString::fromStdString(base + "/my"), QString::fromStdString(mountinfo)));
}

TEST(TargetDrive, FreeBytesOfAFolderNotMadeYet)
{
  testsupport::TempDir dir;
  const quint64 existing = targetFreeBytes(QString::fromStdString(dir.path()));
  EXPECT_GT(existing, 0u);
  EXPECT_GT(targetFreeBytes(QString::fromStdString(dir.file("a/b/c"))), 0u);
  EXPECT_EQ(targetFreeBytes(""), 0u);
}

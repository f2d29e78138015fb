/*
 * Compares what the volume manager reports about a real block device with what `lsblk` and `df`
 * say about it. The fixture builds a partitioned image, attaches it to a loop device and mounts
 * its first partition; the test then finds that disk in the manager's list and checks both
 * partitions. It needs root, and skips where loop devices or mounting are refused.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/volume.h"
#include "engine/volume_manager.h"
#include "tests/support/test_support.h"

using testsupport::run;
using testsupport::run_output;
namespace fs = std::filesystem;

namespace {

// A loop device over a two-partition image, its first partition mounted.
// Everything made is undone in reverse order.
struct LoopDisk {
  // A step that fails leaves its reason in `refused` and returns early; the test reads that before
  // using anything else.
  LoopDisk()
  {
    const std::string image = dir.file("disk.img");
    // The second partition starts where the first ends, at 2048 + 16384 = 18432. Their sizes
    // differ, so mixing them up would show.
    if (run("/usr/bin/truncate -s 32M " + image) != 0 ||
        run("printf 'start=2048,size=16384,type=83\\nstart=18432,size=20480,type=83\\n' | /usr/sbin/sfdisk -q " +
            image) != 0) {
      refused = "the disk image could not be made";
      return;
    }
    loop = std::make_unique<testsupport::LoopDevice>(image, 2);
    refused = loop->refused();
    if (!refused.empty())
      return;
    device = loop->device();
    name = loop->name();
    mountPoint = dir.file("mnt");
    fs::create_directories(mountPoint);
    // Only the first partition is formatted; the second stays without a file system.
    if (run("/usr/sbin/mkfs.ext4 -q " + device + "p1 >/dev/null 2>&1") != 0 ||
        run("/usr/bin/mount " + device + "p1 " + mountPoint + " 2>/dev/null") != 0) {
      refused = "mounting is refused here";
      return;
    }
    mounted = true;
  }

  // The mount has to go first. The members follow in reverse order of declaration, so the loop
  // device is released before `dir` and the image in it.
  ~LoopDisk()
  {
    if (mounted)
      run("/usr/bin/umount " + mountPoint);
  }

  testsupport::TempDir dir;
  std::unique_ptr<testsupport::LoopDevice> loop;
  std::string device, name, mountPoint, refused;
  bool mounted = false;
};

// lsblk's sizes of the disk and its partitions, by kernel name.
std::map<std::string, uint64_t> lsblkSizes(const std::string &device)
{
  std::map<std::string, uint64_t> sizes;
  std::istringstream lines(run_output("/usr/bin/lsblk -b -n -r -o NAME,SIZE " + device));
  std::string name;
  uint64_t size = 0;
  while (lines >> name >> size)
    sizes[name] = size;
  return sizes;
}

}  // namespace

TEST(VolumeManagerOnLoopDevice, AgreesWithLsblkAndDf)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "loop devices need root";
  REQUIRE_TOOL("/usr/sbin/losetup");
  REQUIRE_TOOL("/usr/bin/partx");
  REQUIRE_TOOL("/usr/sbin/mkfs.ext4");
  REQUIRE_TOOL("/usr/bin/lsblk");
  LoopDisk loop;
  if (!loop.refused.empty())
    GTEST_SKIP() << loop.refused;

  VolumeManagerWin32 manager(true, 1);
  const Volume *disk = nullptr;
  for (int i = 0; i < manager.diskCount(); i++)
    if (manager.diskAt(i)->devicePath() == QString::fromStdString(loop.device))
      disk = manager.diskAt(i);
  ASSERT_NE(disk, nullptr) << "the manager does not list " << loop.device;
  const auto sizes = lsblkSizes(loop.device);
  EXPECT_EQ(disk->size(), sizes.at(loop.name));
  ASSERT_EQ(disk->partitionCount(), 2);

  const Volume *mounted = disk->partitionAt(0);
  EXPECT_EQ(mounted->devicePath(), QString::fromStdString(loop.device + "p1"));
  EXPECT_EQ(mounted->rootPath(), QString::fromStdString(loop.name + "p1:/"));
  EXPECT_EQ(mounted->fileSystemName(), "ext4");
  EXPECT_EQ(mounted->size(), sizes.at(loop.name + "p1"));
  // Free space is only known for a file system with a code; otherwise the whole partition counts
  // as available.
  if (mounted->fsCode() != FsCodeNone) {
    const std::string avail = run_output("/usr/bin/df -B1 --output=avail " + loop.mountPoint + " | tail -1");
    EXPECT_EQ(mounted->availableBytes(), std::stoull(avail));
  } else {
    EXPECT_EQ(mounted->availableBytes(), mounted->size());
  }
  // The file "x" does not exist: being below the mount point is enough.
  EXPECT_EQ(manager.findPartitionByPath(QString::fromStdString(loop.mountPoint + "/x")), mounted);

  // Without a file system it shows "No Letter" as its path, yet its device node still finds it.
  const Volume *loose = disk->partitionAt(1);
  EXPECT_EQ(loose->devicePath(), "No Letter");
  EXPECT_EQ(manager.findVolumeByDevicePath(QString::fromStdString(loop.device + "p2")), loose);
  EXPECT_EQ(loose->size(), sizes.at(loop.name + "p2"));
  EXPECT_EQ(loose->availableBytes(), loose->size());
}

// Helpers shared by the test programs: scratch folders, fixture files and
// the real tools that make fixtures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system temp folder, removed with its content when the object dies.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

void write_file(const std::string &path, const std::vector<uint8_t> &data);
void write_file(const std::string &path, const std::string &data);
std::vector<uint8_t> read_file(const std::string &path);

// Runs a shell command; returns its exit status (-1 when it did not run).
int run(const std::string &command);
// Runs a shell command and returns what it wrote to standard output.
std::string run_output(const std::string &command, int *status = nullptr);

// True when the tool at this absolute path exists and is executable.
bool have_tool(const std::string &absolute_path);

// The image fs.NAME of Debian's forensics-samples packages, unpacked once per
// machine into a fixed cache folder (atomically, so parallel tests can share
// it); empty when the package is not installed.
std::string forensics_sample(const std::string &name);

// A loop device over a disk image, with the nodes of its first `partitions`
// partitions (made by hand where no udev makes them). Root only; everything
// made is undone when the object dies.
class LoopDevice {
public:
  LoopDevice(const std::string &image, int partitions);
  ~LoopDevice();
  LoopDevice(const LoopDevice &) = delete;
  LoopDevice &operator=(const LoopDevice &) = delete;
  const std::string &device() const { return device_; }  // "/dev/loopN"
  const std::string &name() const { return name_; }      // "loopN"
  // Why the device could not be set up; empty when it was.
  const std::string &refused() const { return refused_; }

private:
  std::string device_, name_, refused_;
  std::vector<std::string> nodes_;
};

// An image served through a FUSE file that answers like a failing disk: a
// read touching one of the `bad` sector ranges fails with EIO, one touching a
// `slow` range answers late. Ranges are "FIRST+COUNT" in 512-byte sectors,
// slow ones "FIRST+COUNT+MS". The mount goes away when the object dies.
class FailingDisk {
public:
  FailingDisk(const std::string &image, const std::vector<std::string> &bad,
              const std::vector<std::string> &slow = {});
  ~FailingDisk();
  FailingDisk(const FailingDisk &) = delete;
  FailingDisk &operator=(const FailingDisk &) = delete;
  // The served file; empty when refused.
  const std::string &path() const { return path_; }
  // Why nothing could be served (no FUSE, mounting not permitted); empty when served.
  const std::string &refused() const { return refused_; }

private:
  TempDir mount_;
  std::string path_, refused_;
  int pid_ = -1;
};

// A target that fills up: while the object lives, no file of this process
// grows past `bytes` (a write past it fails with EFBIG, as on a full drive,
// instead of raising SIGXFSZ). 0 sets no limit. The limit is the process's:
// hold it only while nothing else of the test writes files.
class FileSizeLimit {
public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
  bool set_ = false;
  uint64_t previous_ = 0;
  void (*previousHandler_)(int) = nullptr;
};

// Deterministic pseudo-random bytes for fixtures.
std::vector<uint8_t> random_bytes(size_t length, uint32_t seed);

}  // namespace testsupport

// Skips the current test with the reason a failing disk could not be served.
#define REQUIRE_SERVED(disk)                 \
  do {                                       \
    if (!(disk).refused().empty())           \
      GTEST_SKIP() << (disk).refused();      \
  } while (0)

// Skips the current test with a reason when a fixture tool is missing.
#define REQUIRE_TOOL(path)                                             \
  do {                                                                 \
    if (!testsupport::have_tool(path))                                 \
      GTEST_SKIP() << "fixture tool " << (path) << " is not installed"; \
  } while (0)

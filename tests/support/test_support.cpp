/*
 * Gives tests scratch folders, file and shell helpers, and fixtures that change the system for as
 * long as an object lives. FailingDisk and LoopDevice report a machine that can't provide them
 * through refused_, which a test reads to skip itself. Their constructors may stop half-way, so
 * the destructors go by what the members say was set up.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir()
{
  // mkdtemp writes the real name over the X's in place, so path_ is copied only after it.
  std::string pattern = (std::filesystem::temp_directory_path() / "rdktest.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir()
{
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string &path, const std::vector<uint8_t> &data)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
  // A failed open ends here too, as the stream stays failed through the write.
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

void write_file(const std::string &path, const std::string &data)
{
  write_file(path, std::vector<uint8_t>(data.begin(), data.end()));
}

std::vector<uint8_t> read_file(const std::string &path)
{
  // Opening at the end makes tellg() give the size; the resize below drops what a short read left
  // unfilled.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in)
    return {};
  std::vector<uint8_t> data((size_t)in.tellg());
  in.seekg(0);
  in.read(reinterpret_cast<char *>(data.data()), static_cast<std::streamsize>(data.size()));
  data.resize((size_t)in.gcount());
  return data;
}

int run(const std::string &command)
{
  const int status = std::system(command.c_str());
  // A shell ended by a signal gives -1 as well; a command the shell can't find gives the shell's
  // 127.
  if (status == -1 || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

std::string run_output(const std::string &command, int *status)
{
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (status != nullptr)
      *status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    out.append(buffer, n);
  const int rc = pclose(pipe);
  if (status != nullptr)
    *status = (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
  return out;
}

bool have_tool(const std::string &absolute_path)
{
  return access(absolute_path.c_str(), X_OK) == 0;
}

std::string forensics_sample(const std::string &name)
{
  const std::string packed = "/usr/share/forensics-samples/fs." + name + ".xz";
  const std::string cache = "/tmp/rdk-forensics-samples";
  const std::string image = cache + "/fs." + name;
  if (access(packed.c_str(), R_OK) != 0)
    return std::string();
  if (access(image.c_str(), R_OK) != 0) {
    std::filesystem::create_directories(cache);
    // $$ is the shell's process id, so parallel tests unpack into different files, and the mv
    // within one folder puts only a complete image under the final name.
    if (run("/usr/bin/xz -dc " + packed + " > " + image + ".$$ && mv " + image + ".$$ " + image) != 0)
      return std::string();
  }
  return image;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes)
{
  struct rlimit limit;
  if (bytes == 0 || getrlimit(RLIMIT_FSIZE, &limit) != 0)
    return;
  previous_ = limit.rlim_cur;
  // Only the soft limit is lowered; the hard one stays, so the destructor may raise it again.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  // Ignored before the limit takes effect, as the default action of SIGXFSZ ends the process.
  previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  if (!set_)
    std::signal(SIGXFSZ, previousHandler_);
}

FileSizeLimit::~FileSizeLimit()
{
  if (!set_)
    return;
  struct rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(previous_);
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previousHandler_);
}

std::vector<uint8_t> random_bytes(size_t length, uint32_t seed)
{
  std::mt19937 gen(seed);
  std::vector<uint8_t> out(length);
  // The standard fixes the output of mt19937, so a seed gives the same bytes everywhere.
  for (auto &b : out)
    b = static_cast<uint8_t>(gen() & 0xff);
  return out;
}

FailingDisk::FailingDisk(const std::string &image, const std::vector<std::string> &bad,
                         const std::vector<std::string> &slow)
{
#ifndef FAILING_DISK_TOOL
  refused_ = "the failing-disk server was not built (libfuse3-dev missing)";
  return;
#else
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    refused_ = "/dev/fuse is missing or not usable here";
    return;
  }
  std::vector<std::string> args = {FAILING_DISK_TOOL, image, mount_.path()};
  for (const std::string &range : bad)
    args.push_back("bad=" + range);
  for (const std::string &range : slow)
    args.push_back("slow=" + range);
  // These pointers lead into `args`, which must not change until execv has used them.
  std::vector<char *> argv;
  for (std::string &arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  // A test that dies takes the server and its mount with it, and the server
  // holds none of the test's output open: otherwise the test's runner waits
  // on that output until its timeout.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal will come; a changed parent id
    // reveals that.
    if (getppid() != parent)
      _exit(127);
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; fd++)
      dup2(null, fd);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and buffered output copied from the test.
    _exit(127);
  }
  if (pid_ < 0) {
    refused_ = "cannot start the failing-disk server";
    return;
  }
  // The server mounts in the background; wait until the file shows or the
  // server gives up (mounting not permitted).
  const std::string served = mount_.file("disk");
  // 1000 tries with 10 ms pauses wait about 10 seconds.
  for (int tries = 0; tries < 1000; tries++) {
    if (std::filesystem::exists(served)) {
      path_ = served;
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The server is already reaped, so the destructor must not signal or wait for this id.
      pid_ = -1;
      refused_ = "mounting a FUSE file system is not permitted here";
      return;
    }
    usleep(10000);
  }
  refused_ = "the failing-disk server did not come up";
#endif
}

FailingDisk::~FailingDisk()
{
  if (pid_ <= 0)
    return;
  // Unmounting must precede the removal of mount_'s folder, which follows this body; SIGTERM is
  // the fallback, and the wait reaps the server either way.
  if (run("/usr/bin/fusermount3 -u " + mount_.path() + " 2>/dev/null") != 0)
    kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

LoopDevice::LoopDevice(const std::string &image, int partitions)
{
  if (geteuid() != 0) {
    refused_ = "loop devices need root";
    return;
  }
  int status = 0;
  device_ = run_output("/usr/sbin/losetup -fP --show " + image + " 2>/dev/null", &status);
  while (!device_.empty() && device_.back() == '\n')
    device_.pop_back();
  if (status != 0 || device_.empty()) {
    refused_ = "this sandbox refuses loop device setup";
    // Cleared so the destructor detaches nothing.
    device_.clear();
    return;
  }
  name_ = std::filesystem::path(device_).filename();
  // The result is ignored since -P may have added the partitions already; the /sys lookup below
  // decides.
  run("/usr/bin/partx -a " + device_ + " >/dev/null 2>&1");
  // Without udev the kernel makes the partitions but nobody makes their nodes.
  for (int p = 1; p <= partitions; p++) {
    const std::string node = device_ + "p" + std::to_string(p);
    std::ifstream dev("/sys/block/" + name_ + "/" + name_ + "p" + std::to_string(p) + "/dev");
    std::string numbers;
    if (!std::getline(dev, numbers)) {
      refused_ = "the kernel made no partitions of the loop device";
      return;
    }
    if (!std::filesystem::exists(node)) {
      // /sys gives major and minor in the form 259:3, while mknod wants 259 3.
      std::replace(numbers.begin(), numbers.end(), ':', ' ');
      if (run("/usr/bin/mknod " + node + " b " + numbers) != 0) {
        refused_ = "device nodes cannot be made here";
        return;
      }
      // Only nodes made here are listed, so the destructor leaves others alone.
      nodes_.push_back(node);
    }
  }
}

LoopDevice::~LoopDevice()
{
  for (const std::string &node : nodes_)
    std::filesystem::remove(node);
  if (!device_.empty()) {
    run("/usr/bin/partx -d " + device_ + " >/dev/null 2>&1");
    run("/usr/sbin/losetup -d " + device_);
  }
}

}  // namespace testsupport

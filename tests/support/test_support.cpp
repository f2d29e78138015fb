#include "tests/support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir()
{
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
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

void write_file(const std::string &path, const std::string &data)
{
  write_file(path, std::vector<uint8_t>(data.begin(), data.end()));
}

std::vector<uint8_t> read_file(const std::string &path)
{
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
    if (run("/usr/bin/xz -dc " + packed + " > " + image + ".$$ && mv " + image + ".$$ " + image) != 0)
      return std::string();
  }
  return image;
}

std::vector<uint8_t> random_bytes(size_t length, uint32_t seed)
{
  std::mt19937 gen(seed);
  std::vector<uint8_t> out(length);
  for (auto &b : out)
    b = static_cast<uint8_t>(gen() & 0xff);
  return out;
}

}  // namespace testsupport

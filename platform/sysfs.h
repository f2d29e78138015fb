// Reading the one-value files of sysfs.
#pragma once
#include <filesystem>
#include <string>

// The first line of a sysfs file without its trailing blanks (vendor and
// model names are padded); empty when the file cannot be read.
std::string platform_sysfs_line(const std::filesystem::path &path);

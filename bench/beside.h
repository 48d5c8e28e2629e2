// The path of a program in this benchmark's own folder, where the build puts
// meridox beside it.
#pragma once
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

inline std::string besideThisProgram(const std::string& name) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  self[n] = '\0';
  return (std::filesystem::path(self).parent_path() / name).string();
}

#include "windows/paths.h"

namespace onwindows {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }
bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "\\server\share\" of a UNC path, and its length; 0 when it is not one.
size_t uncPrefix(const std::string& path, std::string& root) {
  if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1])) return 0;
  size_t server = path.find_first_of("\\/", 2);
  if (server == std::string::npos || server == 2) return 0;
  size_t share = path.find_first_of("\\/", server + 1);
  if (share == server + 1) return 0;
  size_t end = share == std::string::npos ? path.size() : share + 1;
  root = "\\\\" + path.substr(2, server - 2) + "\\" +
         path.substr(server + 1, (share == std::string::npos ? path.size() : share) - server - 1) + "\\";
  return end;
}

}  // namespace

std::string pathRoot(const std::string& dosName, const std::string& currentFolder, size_t& used) {
  used = 0;
  std::string root;
  if (size_t n = uncPrefix(dosName, root)) {
    used = n;
    return root;
  }
  if (dosName.size() >= 2 && isDriveLetter(dosName[0]) && dosName[1] == ':') {
    used = dosName.size() >= 3 && isSeparator(dosName[2]) ? 3 : 2;
    return std::string(1, static_cast<char>(dosName[0] & ~0x20)) + ":\\";
  }
  if (!dosName.empty() && isSeparator(dosName[0])) {
    used = 1;
    if (uncPrefix(currentFolder, root)) return root;
    if (currentFolder.size() >= 2 && isDriveLetter(currentFolder[0]) && currentFolder[1] == ':')
      return std::string(1, static_cast<char>(currentFolder[0] & ~0x20)) + ":\\";
    return "\\";
  }
  return "";
}

}  // namespace onwindows

// Where a DOS path starts on Windows, where DOS paths are Windows paths:
// either separator, drive letters, UNC shares.
#pragma once
#include <cstddef>
#include <string>

namespace onwindows {

// The root the path names, and in used how many of its characters that took:
//   "C:\X", "c:/X"    "C:\" (3)
//   "C:X"             "C:\" (2): a drive's own current folder is the
//                     process's business, so a drive-relative name starts at
//                     that drive's root
//   "\X", "/X"        the root of currentFolder's drive ("C:\"), or of its
//                     share (1)
//   "\\srv\share\X"   "\\srv\share\" (the prefix)
//   anything else     "" (0): relative to currentFolder
std::string pathRoot(const std::string& dosName, const std::string& currentFolder, size_t& used);

}  // namespace onwindows

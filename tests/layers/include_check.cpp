// Reads the #include lines under a source folder and reports every one that
// breaks the levels: an include that points up a level, program code that
// includes a host header, program code that reaches past the seam into
// the platform, a back end or the entry point, a back end that reaches into
// another, and an operating system's header in the platform or the stand-in
// PC. CMakeLists.txt passes the levels and back ends it builds, so the check
// follows the build.
//
//   include_check SRC --level NAME=DIR[,DIR...] (bottom first, repeated)
//                     --below NAME=[LEVEL[,LEVEL...]] (the levels NAME links;
//                     without it, the level before NAME)
//                     --backend DIR (repeated: one operating system's back
//                     ends, or a program of its own; each sees itself, the
//                     stand-in PC and the platform)
//                     --sees DIR=OTHER (repeated: back end DIR may also
//                     include back end OTHER, not the other way round)
//                     --seam HEADER (repeated)
//                     --platform DIR (repeated: what every build compiles,
//                     and the DOS build's PC)
//                     --host DIR (the hosted builds' stand-in PC, with its
//                     subfolders; it sees itself and the platform)
//                     --entry DIR
//
// Prints "FILE:LINE: reason" for each finding; exit status 1 when there is one.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What program code may take from the host: the C headers whose few
// functions a DOS build supplies itself.
const std::set<std::string> programHostHeaders = {"cstdint", "cstddef", "cstdarg", "cstring", "cstdio", "cstdlib"};

// Headers of an operating system, which neither the platform nor the
// stand-in PC may include: they must build for every system.
const std::vector<std::string> systemHeaderPrefixes = {"unistd.h", "sys/",      "termios.h",  "linux/",
                                                       "poll.h",   "fcntl.h",   "signal.h",   "dirent.h",
                                                       "scsi/",    "windows.h", "winioctl.h", "io.h"};

bool isSystemHeader(const std::string& header) {
  for (const std::string& prefix : systemHeaderPrefixes)
    if (header.rfind(prefix, 0) == 0) return true;
  return false;
}

enum class Kind { program, platform, host, backend, entry, none };

struct Place {
  Kind kind = Kind::none;
  int level = -1;     // program levels: 0 at the bottom
  std::string owner;  // the level's name, or the platform/back-end/entry folder
};

struct Layout {
  std::vector<std::string> levelNames;
  // Per level, every level under it (what it links, and what those link).
  std::vector<std::set<int>> under;
  std::map<std::string, int> programDirs;  // folder -> level
  std::vector<std::string> backendDirs;
  std::set<std::pair<std::string, std::string>> backendSees;  // (back end, the other it sees)
  std::vector<std::string> seam;
  bool inSeam(const std::string& header) const { return std::find(seam.begin(), seam.end(), header) != seam.end(); }
  std::vector<std::string> platformDirs;
  std::string hostDir;
  std::string entryDir;

  // Where a folder (relative to SRC, '/'-separated) belongs.
  Place placeOf(const std::string& dir) const {
    auto under = [&dir](const std::string& root) { return dir == root || dir.rfind(root + "/", 0) == 0; };
    for (const auto& [root, level] : programDirs)
      if (under(root)) return {Kind::program, level, levelNames[level]};
    for (const std::string& root : backendDirs)
      if (under(root)) return {Kind::backend, -1, root};
    if (!entryDir.empty() && under(entryDir)) return {Kind::entry, -1, entryDir};
    if (!hostDir.empty() && under(hostDir)) return {Kind::host, -1, hostDir};
    for (const std::string& platform : platformDirs)
      if (dir == platform) return {Kind::platform, -1, platform};
    return {};
  }
};

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string describe(const Place& p) {
  switch (p.kind) {
    case Kind::program:
      return "program level " + p.owner;
    case Kind::platform:
      return "the platform (" + p.owner + "/)";
    case Kind::host:
      return "the stand-in PC (" + p.owner + "/)";
    case Kind::backend:
      return "back end " + p.owner + "/";
    case Kind::entry:
      return "the entry point (" + p.owner + "/)";
    case Kind::none:
      break;
  }
  return "no level";
}

struct Finding {
  std::string where;
  std::string what;
};

// The reason an include breaks the levels, or "" when it does not.
std::string judge(const Layout& layout, const fs::path& root, const std::string& file, const Place& from, bool angle,
                  const std::string& target) {
  bool programFacing = from.kind == Kind::program || layout.inSeam(file);
  if (angle) {
    if (programFacing && programHostHeaders.count(target) == 0)
      return "host header <" + target +
             "> in program code (program code takes only <cstdint>, <cstddef>, "
             "<cstdarg>, <cstring>, <cstdio> and <cstdlib> from the host)";
    if ((from.kind == Kind::platform || from.kind == Kind::host) && isSystemHeader(target))
      return "operating-system header <" + target + "> in " + describe(from) +
             ", which every hosted build compiles (a back end provides it)";
    return "";
  }
  if (layout.inSeam(target)) return "";
  // A bare name is a neighbour in the same folder.
  std::string resolved = target.find('/') == std::string::npos ? folderOf(file) + "/" + target : target;
  if (!fs::exists(root / resolved)) return "\"" + target + "\" is not a file under the source folder";
  Place to = layout.placeOf(folderOf(resolved));
  switch (from.kind) {
    case Kind::program:
      if (to.kind != Kind::program) {
        std::string seam;
        for (const std::string& header : layout.seam) seam += (seam.empty() ? "" : ", ") + header;
        return "\"" + target + "\" belongs to " + describe(to) +
               "; program code reaches the PC only through the seam (" + seam + ")";
      }
      if (to.level > from.level) return "\"" + target + "\" points up: " + describe(from) + " includes " + describe(to);
      if (to.level != from.level && layout.under[from.level].count(to.level) == 0)
        return "\"" + target + "\" points sideways: " + describe(to) + " is not under " + describe(from);
      return "";
    case Kind::platform:
      if (to.kind != Kind::platform) return "\"" + target + "\" points up: the platform includes " + describe(to);
      return "";
    case Kind::host:
      if (to.kind != Kind::platform && to.kind != Kind::host)
        return "\"" + target + "\" points up: " + describe(from) + " includes " + describe(to);
      return "";
    case Kind::backend:
      if (to.kind == Kind::program || to.kind == Kind::entry)
        return "\"" + target + "\" points up: " + describe(from) + " includes " + describe(to);
      if (to.kind == Kind::backend && to.owner != from.owner && layout.backendSees.count({from.owner, to.owner}) == 0)
        return "\"" + target + "\" points sideways: " + describe(from) + " includes " + describe(to);
      return "";
    case Kind::entry:
    case Kind::none:
      break;
  }
  return "";
}

int usage() {
  std::fprintf(stderr,
               "usage: include_check SRC --level NAME=DIR[,DIR...]... [--below NAME=[LEVEL,...]]... --backend DIR... "
               "[--sees DIR=OTHER]... --seam HEADER... "
               "--platform DIR... --host DIR --entry DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  fs::path root = argv[1];
  Layout layout;
  std::map<std::string, std::string> belowOf;
  auto split = [](const std::string& list) {
    std::vector<std::string> items;
    for (size_t start = 0; start < list.size();) {
      size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      items.push_back(list.substr(start, comma - start));
      start = comma + 1;
    }
    return items;
  };
  for (int i = 2; i < argc; ++i) {
    std::string option = argv[i];
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (option == "--level") {
      size_t eq = value.find('=');
      if (eq == std::string::npos) return usage();
      int level = static_cast<int>(layout.levelNames.size());
      layout.levelNames.push_back(value.substr(0, eq));
      for (const std::string& dir : split(value.substr(eq + 1))) layout.programDirs[dir] = level;
    } else if (option == "--below") {
      size_t eq = value.find('=');
      if (eq == std::string::npos) return usage();
      belowOf[value.substr(0, eq)] = value.substr(eq + 1);
    } else if (option == "--backend") {
      layout.backendDirs.push_back(value);
    } else if (option == "--sees") {
      size_t eq = value.find('=');
      if (eq == std::string::npos) return usage();
      layout.backendSees.insert({value.substr(0, eq), value.substr(eq + 1)});
    } else if (option == "--seam") {
      layout.seam.push_back(value);
    } else if (option == "--platform") {
      layout.platformDirs.push_back(value);
    } else if (option == "--host") {
      layout.hostDir = value;
    } else if (option == "--entry") {
      layout.entryDir = value;
    } else {
      return usage();
    }
  }
  if (layout.levelNames.empty() || !fs::is_directory(root)) return usage();
  // Levels come bottom first, so each one's own are complete when it is reached.
  for (size_t level = 0; level < layout.levelNames.size(); ++level) {
    std::set<int> under;
    auto named = belowOf.find(layout.levelNames[level]);
    std::vector<std::string> below;
    if (named != belowOf.end()) below = split(named->second);
    else if (level > 0) below.push_back(layout.levelNames[level - 1]);
    for (const std::string& name : below) {
      auto at = std::find(layout.levelNames.begin(), layout.levelNames.begin() + level, name);
      if (at == layout.levelNames.begin() + level) return usage();
      int index = static_cast<int>(at - layout.levelNames.begin());
      under.insert(index);
      under.insert(layout.under[index].begin(), layout.under[index].end());
    }
    layout.under.push_back(under);
  }

  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
      files.push_back(entry.path().lexically_relative(root).generic_string());
  }
  std::sort(files.begin(), files.end());

  const std::regex includeLine(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Finding> findings;
  for (const std::string& file : files) {
    Place from = layout.placeOf(folderOf(file));
    std::string shown = (root / file).generic_string();
    if (from.kind == Kind::none) {
      findings.push_back({shown + ":1", "lies in no level or back end; add its folder to CMakeLists.txt"});
      continue;
    }
    std::ifstream in(root / file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch m;
      if (!std::regex_search(line, m, includeLine)) continue;
      std::string reason = judge(layout, root, file, from, m[1] == "<", m[2]);
      if (!reason.empty()) findings.push_back({shown + ":" + std::to_string(number), reason});
    }
  }

  for (const Finding& f : findings) std::printf("%s: %s\n", f.where.c_str(), f.what.c_str());
  std::printf("include check: %zu files, %zu finding(s)\n", files.size(), findings.size());
  return findings.empty() ? 0 : 1;
}

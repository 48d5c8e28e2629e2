#include "host/passthrough/placement.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/ideports.h"

namespace fs = std::filesystem;

namespace passthrough {

namespace {

bool isLegacyIdeDriver(const std::string& driver) {
  return driver == "ata_piix" || driver == "ata_generic" || driver.compare(0, 5, "pata_") == 0;
}

std::string firstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}
}  // namespace

bool Placement::any() const {
  for (const auto& d : drives)
    if (d) return true;
  return false;
}

std::string placementLine(int position, const DriveInfo& info) {
  return std::string(idePositionNames[position]) + ": " + info.label();
}

int legacyIdePosition(const DriveInfo& info, const std::string& sysRoot) {
  uint32_t hctl[4];
  if (!isLegacyIdeDriver(info.hostDriver) || info.attachment.compare(0, 3, "ata") != 0 || !parseHctl(info.hctl, hctl) ||
      hctl[2] > 1)
    return -1;
  // class/ata_port/ataN links to <controller>/ataN/ata_port/ataN; port_no counts
  // the controller's ports from 1, and its PCI resources 0 and 2 are the
  // command blocks of ports 1 and 2 (0x1F0 and 0x170 in legacy mode).
  std::error_code ec;
  fs::path port = fs::canonical(fs::path(sysRoot) / "class/ata_port" / info.attachment, ec);
  if (ec) return -1;
  unsigned number = 0;
  if (std::sscanf(firstLine(port / "port_no").c_str(), "%u", &number) != 1 || number < 1 || number > 2) return -1;
  std::ifstream resources(port.parent_path().parent_path().parent_path() / "resource");
  std::string line;
  for (unsigned i = 0; i <= 2 * (number - 1); ++i)
    if (!std::getline(resources, line)) return -1;
  unsigned long long start = 0;
  if (std::sscanf(line.c_str(), "%llx", &start) != 1) return -1;
  for (int channel = 0; channel < ideChannelCount; ++channel)
    if (start == ideChannelBases[channel]) return 2 * channel + static_cast<int>(hctl[2]);
  return -1;
}

Placement placeFound(const std::vector<DriveInfo>& found, const bool portChannel[2], const Opener& open,
                     const LegacyPosition& legacyPosition) {
  Placement placement;
  // Drives on a legacy channel keep their own position; the others fill the rest.
  std::vector<int> fixed(found.size(), -1);
  bool reserved[idePositionCount] = {};
  for (size_t i = 0; legacyPosition && i < found.size(); ++i) {
    int p = legacyPosition(found[i]);
    if (p < 0 || p >= idePositionCount || portChannel[p / 2] || reserved[p]) continue;
    fixed[i] = p;
    reserved[p] = true;
  }
  int position = 0;
  auto nextFree = [&] {
    while (position < idePositionCount && (portChannel[position / 2] || reserved[position])) ++position;
  };
  std::string leftOut;
  for (size_t i = 0; i < found.size(); ++i) {
    const DriveInfo& info = found[i];
    int at = fixed[i];
    if (at < 0) {
      nextFree();
      if (position >= idePositionCount) {
        leftOut += (leftOut.empty() ? "" : ", ") + info.label();
        continue;
      }
      at = position;
    }
    std::string problem;
    std::unique_ptr<SgEndpoint> endpoint = open(info, problem);
    if (!endpoint) {
      placement.lines.push_back(problem);
      continue;
    }
    placement.lines.push_back(placementLine(at, endpoint->info()));
    placement.drives[at] = std::move(endpoint);
    if (at == position) ++position;
  }
  if (!leftOut.empty()) placement.lines.push_back("No IDE position left for: " + leftOut);
  return placement;
}

ChannelRoutes chooseChannelRoutes(bool drivesListed, size_t kernelDrives, const LegacyChannel channels[2]) {
  ChannelRoutes routes;
  if (drivesListed) {
    routes.passthrough = true;
    return routes;
  }
  routes.passthrough = kernelDrives > 0;
  for (int c = 0; c < 2; ++c)
    routes.portChannel[c] = !routes.passthrough || (channels[c].reachable && channels[c].hasDevice);
  return routes;
}

bool reportChannelLine(const LegacyChannel& channel, bool heldByKernelDrives) {
  return channel.claimed || !heldByKernelDrives;
}

bool placeListed(const std::string& list, const Describer& describe, const Opener& open, Placement& out,
                 std::string& error) {
  std::vector<std::string> items;
  size_t from = 0;
  for (;;) {
    size_t comma = list.find(',', from);
    std::string item = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    items.push_back(item);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  if (items.size() > idePositionCount) {
    error = "MERIDOX_DRIVES names " + std::to_string(items.size()) +
            " positions; there are four (primary master, primary slave, secondary master, secondary slave)";
    return false;
  }
  for (size_t a = 0; a < items.size(); ++a)
    for (size_t b = a + 1; b < items.size(); ++b)
      if (!items[a].empty() && items[a] != "-" && items[a] == items[b]) {
        error = "MERIDOX_DRIVES names " + items[a] + " twice";
        return false;
      }
  Placement placement;
  for (size_t p = 0; p < items.size(); ++p) {
    const std::string& node = items[p];
    if (node.empty() || node == "-") continue;
    DriveInfo info;
    std::string problem;
    if (!describe(node, info, problem)) {
      placement.lines.push_back(std::string(idePositionNames[p]) + ": " + problem + "; left empty");
      continue;
    }
    int same = -1;
    for (size_t q = 0; q < p; ++q)
      if (placement.drives[q] && placement.drives[q]->info().hctl == info.hctl) same = static_cast<int>(q);
    if (same >= 0) {
      placement.lines.push_back(std::string(idePositionNames[p]) + ": " + info.label() + " is the drive already at " +
                                idePositionNames[same] + "; left empty");
      continue;
    }
    std::unique_ptr<SgEndpoint> endpoint = open(info, problem);
    if (!endpoint) {
      placement.lines.push_back(std::string(idePositionNames[p]) + ": " + problem + "; left empty");
      continue;
    }
    placement.lines.push_back(placementLine(static_cast<int>(p), endpoint->info()));
    placement.drives[p] = std::move(endpoint);
  }
  out = std::move(placement);
  return true;
}

PortIo* RoutedPorts::route(uint16_t port) const {
  int channel = ideChannelOfPort(port);
  return channel >= 0 ? channels_[channel] : rest_;
}

}  // namespace passthrough

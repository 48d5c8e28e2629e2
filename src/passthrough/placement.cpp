/*
 * Turns a set of drives into a Placement, either automatically from drives already found or from a
 * comma-separated list that fixes each position. Both ways get their endpoints through the
 * caller's open callback and add report lines as they go. Failing to open one drive costs a line,
 * not the whole placement. RoutedPorts then picks the back end for each port access.
 */
#include "passthrough/placement.h"

#include "platform/ideports.h"

namespace passthrough {

bool Placement::any() const {
  for (const auto& d : drives)
    if (d) return true;
  return false;
}

std::string placementLine(int position, const DriveInfo& info) {
  return std::string(idePositionNames[position]) + ": " + info.label();
}

Placement placeFound(const std::vector<DriveInfo>& found, const bool portChannel[2], const Opener& open) {
  Placement placement;
  int position = 0;
  // Two positions share a channel, so position / 2 is the channel index: with portChannel {true,
  // false} the first drive lands on position 2.
  auto nextFree = [&] {
    while (position < idePositionCount && portChannel[position / 2]) ++position;
  };
  std::string leftOut;
  for (const DriveInfo& info : found) {
    nextFree();
    if (position >= idePositionCount) {
      leftOut += (leftOut.empty() ? "" : ", ") + info.label();
      continue;
    }
    std::string problem;
    std::unique_ptr<SgEndpoint> endpoint = open(info, problem);
    if (!endpoint) {
      placement.lines.push_back(problem);
      continue;
    }
    // The line is built before the move below, which leaves endpoint null.
    placement.lines.push_back(placementLine(position, endpoint->info()));
    placement.drives[position++] = std::move(endpoint);
  }
  if (!leftOut.empty()) placement.lines.push_back("No IDE position left for: " + leftOut);
  return placement;
}

bool placeListed(const std::string& list, const Describer& describe, const Opener& open, Placement& out,
                 std::string& error) {
  std::vector<std::string> items;
  size_t from = 0;
  // Blanks around an item are dropped, and an empty item still counts as a position: "a,,b" fills
  // 0 and 2, while a comma after a fourth item makes five and is refused. An empty list gives one
  // empty item and succeeds.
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
  // This compares spelling only; two names for one drive are caught further down, by hctl.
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
    // /dev/sg1 and /dev/sr0 can be the same drive, so the SCSI address decides. Only positions
    // that opened successfully are compared, and the earlier one keeps the drive.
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
  // The caller's placement is replaced only here, so a malformed list leaves it untouched.
  out = std::move(placement);
  return true;
}

// A negative channel means the port belongs to no IDE channel.
PortIo* RoutedPorts::route(uint16_t port) const {
  int channel = ideChannelOfPort(port);
  return channel >= 0 ? channels_[channel] : rest_;
}

}  // namespace passthrough

#include "host/passthrough/placement.h"

#include "platform/ideports.h"

namespace passthrough {

std::string placementLine(int position, const ScsiEndpoint& drive) {
  return std::string(idePositionNames[position]) + ": " + drive.label();
}

Placement placeFound(const std::vector<FoundDrive>& found, const bool portChannel[2]) {
  Placement placement;
  // Drives on a legacy channel keep their own position; the others fill the rest.
  std::vector<int> fixed(found.size(), -1);
  bool reserved[idePositionCount] = {};
  for (size_t i = 0; i < found.size(); ++i) {
    int p = found[i].cablePosition;
    if (p < 0 || p >= idePositionCount || portChannel[idePositionChannel(p)] || reserved[p]) continue;
    fixed[i] = p;
    reserved[p] = true;
  }
  int position = 0;
  auto nextFree = [&] {
    while (position < idePositionCount && (portChannel[idePositionChannel(position)] || reserved[position])) ++position;
  };
  std::string leftOut;
  for (size_t i = 0; i < found.size(); ++i) {
    int at = fixed[i];
    if (at < 0) {
      nextFree();
      if (position >= idePositionCount) {
        leftOut += (leftOut.empty() ? "" : ", ") + found[i].label;
        continue;
      }
      at = position;
    }
    std::string problem;
    std::unique_ptr<ScsiEndpoint> endpoint = found[i].open(problem);
    if (!endpoint) {
      placement.lines.push_back(problem);
      if (!found[i].inquiryText.empty()) placement.leftOut.push_back({found[i].label, found[i].inquiryText});
      continue;
    }
    placement.lines.push_back(placementLine(at, *endpoint));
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

bool placeListed(const std::string& list, const Describer& describe, Placement& out, std::string& error) {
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
  std::string ids[idePositionCount];
  for (size_t p = 0; p < items.size(); ++p) {
    const std::string& node = items[p];
    if (node.empty() || node == "-") continue;
    NamedDrive named;
    std::string problem;
    if (!describe(node, named, problem)) {
      placement.lines.push_back(std::string(idePositionNames[p]) + ": " + problem + "; left empty");
      continue;
    }
    int same = -1;
    for (size_t q = 0; q < p; ++q)
      if (placement.drives[q] && ids[q] == named.id) same = static_cast<int>(q);
    if (same >= 0) {
      placement.lines.push_back(std::string(idePositionNames[p]) + ": " + named.label + " is the drive already at " +
                                idePositionNames[same] + "; left empty");
      continue;
    }
    std::unique_ptr<ScsiEndpoint> endpoint = named.open(problem);
    if (!endpoint) {
      placement.lines.push_back(std::string(idePositionNames[p]) + ": " + problem + "; left empty");
      if (!named.inquiryText.empty()) placement.leftOut.push_back({named.label, named.inquiryText});
      continue;
    }
    placement.lines.push_back(placementLine(static_cast<int>(p), *endpoint));
    placement.drives[p] = std::move(endpoint);
    ids[p] = named.id;
  }
  out = std::move(placement);
  return true;
}

PortIo* RoutedPorts::route(uint16_t port) const {
  int channel = ideChannelOfPort(port);
  return channel >= 0 ? channels_[channel] : rest_;
}

}  // namespace passthrough

// The kernel's view of drives for the passthrough tests: a sysfs tree laid
// out as the kernel lays it out, and a DriveInfo as sysfs would describe one.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "linux/sg/sgendpoint.h"
#include "support/testplatform.h"

namespace fs = std::filesystem;

// A sysfs tree as the kernel lays it out: SCSI devices under their host
// adapter's path, class links to them.
class FakeSysfs {
 public:
  explicit FakeSysfs(TempDir& dir) : root(dir.path() / "sys") {}

  // parent: the path of the host adapter's parent ("pci0000:00/0000:00:01.1/ata1").
  void addDevice(const std::string& parent, const std::string& hctl, int type, const std::string& sg,
                 const std::string& block, const std::string& hostDriver) {
    uint32_t h[4];
    ASSERT_TRUE(onlinux::parseHctl(hctl, h));
    std::string host = "host" + std::to_string(h[0]);
    fs::path device = root / "devices" / parent / host /
                      ("target" + std::to_string(h[0]) + ":" + std::to_string(h[1]) + ":" + std::to_string(h[2])) /
                      hctl;
    fs::create_directories(device / "scsi_generic" / sg);
    write(device / "type", std::to_string(type) + "\n");
    fs::create_symlink("../..", device / "scsi_generic" / sg / "device");
    if (!block.empty()) fs::create_directories(device / "block" / block);
    fs::create_directories(root / "class/scsi_generic");
    fs::create_symlink(device / "scsi_generic" / sg, root / "class/scsi_generic" / sg);
    fs::create_directories(root / "class/scsi_host" / host);
    write(root / "class/scsi_host" / host / "proc_name", hostDriver + "\n");
    fs::create_directories(root / "bus/scsi/devices");
    fs::create_symlink(device, root / "bus/scsi/devices" / hctl);
  }

  // A block device's queue limits (KB).
  void addQueue(const std::string& block, unsigned maxKb, unsigned maxHwKb) {
    fs::path queue = root / "block" / block / "queue";
    fs::create_directories(queue);
    write(queue / "max_sectors_kb", std::to_string(maxKb) + "\n");
    write(queue / "max_hw_sectors_kb", std::to_string(maxHwKb) + "\n");
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
  }

  // An ATA port of a PCI controller: controller is its path under devices
  // ("pci0000:00/0000:00:01.1"), number counts its ports from 1, and resources
  // are the controller's resource lines (start addresses).
  void addAtaPort(const std::string& controller, const std::string& name, int number,
                  const std::vector<unsigned>& resources) {
    fs::path port = root / "devices" / controller / name / "ata_port" / name;
    fs::create_directories(port);
    write(port / "port_no", std::to_string(number) + "\n");
    std::string lines;
    for (unsigned start : resources) {
      char line[80];
      std::snprintf(line, sizeof line, "0x%016x 0x%016x 0x%016x\n", start, start ? start + 7 : 0, start ? 0x110u : 0u);
      lines += line;
    }
    write(root / "devices" / controller / "resource", lines);
    fs::create_directories(root / "class/ata_port");
    fs::create_symlink(port, root / "class/ata_port" / name);
  }

  static void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
  }

  fs::path root;
};

inline onlinux::DriveInfo testDrive(const std::string& sg, const std::string& attachment = "ata1") {
  onlinux::DriveInfo info;
  info.node = "/dev/" + sg;
  info.sgName = sg;
  info.hctl = sg;  // unique enough for placement
  info.attachment = attachment;
  return info;
}

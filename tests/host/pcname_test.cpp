// The PC's name from its firmware's fields and from an SMBIOS table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/pcname.h"

namespace {

TEST(PcName, KeepsWhatSaysSomethingAndDropsPlaceholders) {
  struct Case {
    host::PcIdentity id;
    const char* name;
  };
  const Case cases[] = {
      {{"LENOVO", "20HRCTO1WW", "PF0ABCDE"}, "LENOVO 20HRCTO1WW, serial PF0ABCDE"},
      {{" Dell Inc. \n", "OptiPlex 7010", ""}, "Dell Inc. OptiPlex 7010"},
      {{"To be filled by O.E.M.", "To Be Filled By O.E.M.", "Default string"}, ""},
      {{"System manufacturer", "System Product Name", "System Serial Number"}, ""},
      {{"QEMU", "Standard PC (i440FX + PIIX, 1996)", "0"}, "QEMU Standard PC (i440FX + PIIX, 1996)"},
      {{"", "", "XYZ123"}, "serial XYZ123"},
      {{"ACME", "Not Applicable", "Not Available"}, "ACME"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::pcName(c.id), c.name) << c.id.vendor;
}

// One SMBIOS structure: type, formatted bytes (after the 4-byte header), strings.
void add(std::vector<uint8_t>& table, uint8_t type, std::vector<uint8_t> formatted, std::vector<std::string> strings) {
  table.push_back(type);
  table.push_back(static_cast<uint8_t>(4 + formatted.size()));
  table.push_back(0x10);
  table.push_back(0x00);
  table.insert(table.end(), formatted.begin(), formatted.end());
  for (const std::string& s : strings) {
    table.insert(table.end(), s.begin(), s.end());
    table.push_back(0);
  }
  if (strings.empty()) table.push_back(0);
  table.push_back(0);
}

TEST(PcName, SmbiosSystemStructureAndBoardSerial) {
  std::vector<uint8_t> table;
  add(table, 0, {1, 2, 0, 0}, {"American Megatrends", "1.2"});  // BIOS
  add(table, 4, {0, 0, 0, 0}, {});                              // no strings at all
  add(table, 1, {1, 2, 0, 3}, {"ACME", "Box 9", "System Serial Number"});
  add(table, 2, {1, 2, 0, 3}, {"ACME", "Board", "BRD-77"});
  add(table, 127, {}, {});
  host::PcIdentity id;
  ASSERT_TRUE(host::smbiosIdentity(table.data(), table.size(), id));
  EXPECT_EQ(host::pcName(id), "ACME Box 9, serial BRD-77");

  // A string index past the set, a table cut short: no crash, what is there.
  std::vector<uint8_t> cut;
  add(cut, 1, {1, 9, 0, 0}, {"ACME"});
  host::PcIdentity partial;
  ASSERT_TRUE(host::smbiosIdentity(cut.data(), cut.size() - 3, partial));
  EXPECT_EQ(partial.product, "");
  host::PcIdentity none;
  EXPECT_FALSE(host::smbiosIdentity(table.data(), 3, none));
}

}  // namespace

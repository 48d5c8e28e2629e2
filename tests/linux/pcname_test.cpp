// This PC's name from a stand-in DMI folder.
#include <gtest/gtest.h>

#include "linux/pcname.h"
#include "support/testplatform.h"

namespace onlinux {

namespace {

TEST(DmiPcName, VendorProductAndTheSerialRootMayRead) {
  TempDir dmi;
  dmi.write("sys_vendor", "LENOVO\n");
  dmi.write("product_name", "20HRCTO1WW\n");
  // Unreadable to a user: missing here; the board's serial stands in as root sees it.
  EXPECT_EQ(pcName(dmi.str()), "LENOVO 20HRCTO1WW");
  dmi.write("board_serial", "L1HF7AB\n");
  EXPECT_EQ(pcName(dmi.str()), "LENOVO 20HRCTO1WW, serial L1HF7AB");
  dmi.write("product_serial", "PF0ABCDE\n");
  EXPECT_EQ(pcName(dmi.str()), "LENOVO 20HRCTO1WW, serial PF0ABCDE");
  EXPECT_EQ(pcName(dmi.str() + "/missing"), "");
}

}  // namespace

}  // namespace onlinux

// The drive's name as every list shows it: position and INQUIRY text.
#include "drive/identity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Each expected name is 16 characters, shorter words padded with blanks, so the names line up in a
// list.
TEST(IdentityTest, PositionNames) {
  EXPECT_STREQ(positionName(primaryBase, masterBit), "Primary   Master");
  EXPECT_STREQ(positionName(primaryBase, slaveBit), "Primary   Slave ");
  EXPECT_STREQ(positionName(secondaryBase, masterBit), "Secondary Master");
  EXPECT_STREQ(positionName(secondaryBase, slaveBit), "Secondary Slave ");
  // An empty slot of the drive table (base 0) reads as primary.
  EXPECT_STREQ(positionName(0, masterBit), "Primary   Master");
}

TEST(IdentityTest, InquiryTextShowsBytes0x21To0x7FAndBlanksTheRest) {
  std::memset(inquiryData, 'x', sizeof inquiryData);
  const uint8_t edges[] = {0x00, 0x20, 0x21, 0x7E, 0x7F, 0x80, 0xFF};
  // The edge bytes replace the first seven vendor bytes. Of the 28 characters expected, 20 stay
  // 'x' (the last vendor byte, 16 of product, three of revision) and the final '9' shows that the
  // text reaches the end of the revision.
  std::memcpy(inquiryData + inquiryVendorOffset, edges, sizeof edges);
  inquiryData[inquiryRevisionOffset + inquiryRevisionBytes - 1] = '9';
  char text[inquiryTextBytes + 1];
  inquiryText(text);
  std::string expected = std::string("  !~\x7F  ") + std::string(20, 'x') + "9";
  EXPECT_EQ(std::string(text), expected);
}

TEST(IdentityTest, MakerDriveByVendorOnly) {
  std::memset(inquiryData, 0, sizeof inquiryData);
  // Product and revision stay zero, so the match can come from the vendor alone.
  std::memcpy(inquiryData + inquiryVendorOffset, makerVendorId, 8);
  EXPECT_TRUE(isMakerDrive());
  inquiryData[inquiryVendorOffset + 7] ^= 1;
  EXPECT_FALSE(isMakerDrive());
}

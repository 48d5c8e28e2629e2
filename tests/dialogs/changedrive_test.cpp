// The Change Drive dialog driven through Option, Change Drive.
#include <cstring>

#include "dialogtest.h"
#include "drive/atapi.h"

namespace {

// The two drives differ in product and revision, so the panel, the list and inquiryData each show
// which drive answered last. The ROM files below are made for mainDrive, the model at the primary
// master.
const char twoDrives[] = R"(
  primary-master   cdrw product="CRW-4816A" revision="1.00" flash=pm.flash
  secondary-slave  cdrw product="CRW-2000"  revision="1.10" flash=ss.flash
)";

// An INQUIRY reply holds the product in bytes 16 to 31, blank-padded and without a NUL, so the
// length is given and expected values keep their trailing blanks.
std::string inquiryProduct() { return std::string(reinterpret_cast<const char*>(inquiryData) + 16, 16); }
// 24 columns: 8 for the vendor and 16 for the product, padding included.
std::string panelModel() { return screenText(26, 5, 24); }
// The blank between the brackets is part of the match, at column 15 + 20 = 35. Once a digit is
// echoed there this returns false, even with the dialog still on screen.
bool dialogOpen() { return screenText(15, 13, 22) == "INPUT DRIVE NUMBER [ ]"; }

class ChangeDriveTest : public DialogTest {
 protected:
  void openDialog() {
    keys().type("oc");
    // The INQUIRY waits of the list swallow keys typed meanwhile.
    keys().pause(5000);
  }
  // The closing INQUIRY polls the keyboard too; look once it is over.
  ScriptedKeyboard& afterClosing() { return keys().pause(5000); }
};

TEST_F(ChangeDriveTest, ListsTheDrivesAndTakesOnlyListedDigits) {
  machine(twoDrives);
  writeBinaryRom("ROM.BIN", mainDrive);
  afterStartup();
  openDialog();
  // Keys and callbacks are only queued here and take their turn inside run(), so anything a
  // callback captures by reference must live until run() returns.
  keys().call([] {
    EXPECT_EQ(screenText(15, 7, 16), "Found 2 Drive(s)");
    EXPECT_EQ(screenText(15, 8, 50), "0. [Primary   Master] TALVERO CRW-4816A       1.00");
    EXPECT_EQ(screenText(15, 9, 50), "1. [Secondary Slave ] TALVERO CRW-2000        1.10");
    EXPECT_EQ(screenAttr(15, 8), 0x1F);
    // Column 37 is the first of the model: "0. [Primary   Master] " takes 22 columns from 15, and
    // the colour changes there.
    EXPECT_EQ(screenAttr(37, 8), 0x1E);
    EXPECT_TRUE(dialogOpen()) << screenDump();
  });
  // With two drives only 0 and 1 are listed, so 2 and 3 must be ignored just like the letter and
  // the other keys, Enter included.
  keys().type("23x").press(keyUp).press(keyF10).press(keyEnter);
  keys().call([] {
    EXPECT_TRUE(dialogOpen()) << screenDump();
    EXPECT_EQ(currentDriveIndex, 0);
  });
  // A listed digit acts at once, with no Enter.
  keys().type("1");
  // The closing INQUIRY polls the keyboard: the digit is shown by then.
  keys().call([] { EXPECT_EQ(screenChar(35, 13), '1'); });
  afterClosing().call([] {
    EXPECT_FALSE(dialogOpen());
    EXPECT_EQ(currentDriveIndex, 1);
    // The second drive is the slave on the secondary channel: base port 0x170, with bit 4 set in
    // the drive/head register.
    EXPECT_EQ(currentBasePort, 0x170);
    EXPECT_EQ(currentDeviceBit, 0x10);
    EXPECT_EQ(panelModel(), "TALVERO CRW-2000        ");
    EXPECT_EQ(screenText(26, 6, 4), "1.10");
    // Choosing a drive drops the image that was loaded from the command line, which is why the
    // flash command further down is refused.
    EXPECT_EQ(imageLength, 0u);
    // The forgotten image still shows until the panel is next drawn.
    EXPECT_NE(screenRow(8).find("ROM.BIN"), std::string::npos) << screenDump();
  });
  keys().type("lf");
  keys().call([] { EXPECT_TRUE(dumpContains("ROM FILE NOT OPENED !!")) << screenDump(); });
  keys().press(keyEnter);
  exitProgram();
  EXPECT_EQ(run({"ROM.BIN"}), 1);
}

TEST_F(ChangeDriveTest, EscKeepsTheDriveButReadsItAgainAndForgetsTheImage) {
  machine(twoDrives);
  std::vector<uint8_t> rom = writeBinaryRom("ROM.BIN", mainDrive);
  afterStartup();
  openDialog();
  keys().call([] {
    // The list asked every drive; the last reply is the second drive's.
    EXPECT_EQ(inquiryProduct(), "CRW-2000        ");
    // Wiped while the dialog is open, so the product found after Esc can only come from a new
    // INQUIRY to the first drive.
    std::memset(inquiryData, 0, sizeof inquiryData);
  });
  keys().press(keyEsc);
  afterClosing().call([&rom] {
    EXPECT_FALSE(dialogOpen());
    EXPECT_EQ(currentDriveIndex, 0);
    EXPECT_EQ(currentBasePort, 0x1F0);
    EXPECT_EQ(inquiryProduct(), "CRW-4816A       ");
    EXPECT_EQ(panelModel(), "TALVERO CRW-4816A       ");
    EXPECT_EQ(imageLength, 0u);
    // Only the length went to 0; the bytes in extended memory still equal the file.
    EXPECT_EQ(readStore(), rom);  // forgotten, not cleared
  });
  keys().type("lf");
  keys().call([] { EXPECT_TRUE(dumpContains("ROM FILE NOT OPENED !!")) << screenDump(); });
  keys().press(keyEnter);
  exitProgram();
  EXPECT_EQ(run({"ROM.BIN"}), 1);
}

TEST_F(ChangeDriveTest, FourDrivesFillTheRowsAboveThePrompt) {
  machine(R"(
    primary-master   cdrw product="CRW-4816A" flash=a.flash
    primary-slave    cdrw product="CRW-4816A" flash=b.flash
    secondary-master cdrw product="CRW-2000"  flash=c.flash
    secondary-slave  cdrw product="CRW-2000"  flash=d.flash
  )");
  afterStartup();
  openDialog();
  keys().call([] {
    // Drives 0 to 3 take rows 8 to 11. Row 12 must stay blank, as the prompt is on row 13.
    EXPECT_EQ(screenText(15, 7, 16), "Found 4 Drive(s)");
    EXPECT_EQ(screenText(15, 9, 22), "1. [Primary   Slave ] ");
    EXPECT_EQ(screenText(15, 10, 22), "2. [Secondary Master] ");
    EXPECT_EQ(screenText(15, 11, 2), "3.");
    EXPECT_EQ(screenText(15, 12, 51), std::string(51, ' '));
    EXPECT_TRUE(dialogOpen());
  });
  keys().type("3");
  afterClosing().call([] {
    EXPECT_EQ(currentDriveIndex, 3);
    EXPECT_EQ(panelModel(), "TALVERO CRW-2000        ");
  });
  exitProgram();
  EXPECT_EQ(run(), 1);
}

TEST_F(ChangeDriveTest, WithoutDrivesOnlyEscEndsAndSlotZeroBecomesCurrent) {
  // Another maker's drive: found, not counted, left in slot 0.
  machine(R"(
    secondary-master cdrom vendor="OTHERCO " product="DVD-ROM 16X     " revision="2.10"
  )");
  afterStartup();
  openDialog();
  keys().call([] {
    EXPECT_EQ(screenText(15, 7, 16), "Found 0 Drive(s)");
    EXPECT_EQ(screenText(15, 8, 51), std::string(51, ' '));
    EXPECT_TRUE(dialogOpen()) << screenDump();
    EXPECT_EQ(screenAttr(15, 13), 0x19);  // no drive line: the prompt keeps the label colour
    EXPECT_EQ(screenAttr(34, 13), 0x19);
    EXPECT_EQ(screenAttr(14, 6), 0x19);  // frame
    EXPECT_EQ(screenText(33, 6, 14), " Change Drive ");
    EXPECT_EQ(screenAttr(33, 6), 0x91);  // title
    EXPECT_EQ(screenAttr(66, 14), 0x19);
  });
  keys().type("0123").press(keyEnter);
  keys().call([] {
    EXPECT_TRUE(dialogOpen()) << screenDump();
    EXPECT_EQ(screenChar(35, 13), ' ');
  });
  keys().press(keyEsc);
  afterClosing().call([] {
    EXPECT_FALSE(dialogOpen());
    EXPECT_EQ(currentDriveIndex, 0);
    EXPECT_EQ(currentBasePort, 0x170);
    EXPECT_EQ(currentDeviceBit, 0x00);
  });
  exitProgram();
  EXPECT_EQ(run(), 1);
}

}  // namespace

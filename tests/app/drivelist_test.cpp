// --list and /LIST: the drives without a screen, the image store or a flash.
#include "apptest.h"

namespace {

// Runs the program with a list request and checks the printed line for each of the four positions,
// the count and the exit status. The count and the status depend on the maker's drives alone:
// another maker's drive is listed but not counted, and status 3 means none was found.
TEST_F(AppTest, DriveListNamesEachPositionWithoutScreenOrXmsAndSaysWhetherAMakersDriveIsThere) {
  ide::CdrwDevice* drive = addCdrw(ide::primarySlave, mainProduct);
  addAtapi(ide::secondaryMaster, {"OTHERCO ", "DVD-ROM 16X     ", "2.10"});
  pc.machine.xms.installed = false;
  pc.display.isInteractive = false;
  // Index 1 is the primary slave and 2 the secondary master; the route ends that position's line.
  pc.machine.positions[1].route = "/dev/sg1 (sr0, ata1)";
  pc.machine.positions[2].route = "simulated";

  EXPECT_EQ(run({"--list"}), 0);
  EXPECT_EQ(pc.display.stdoutText,
            "[Primary   Master] NO ATAPI DRIVE\n"
            "[Primary   Slave ] TALVERO CRW-4816A       1.00 TALVERO DRIVE    /dev/sg1 (sr0, ata1)\n"
            "[Secondary Master] OTHERCO DVD-ROM 16X     2.10 NOT TALVERO      simulated\n"
            "[Secondary Slave ] NO ATAPI DRIVE\n"
            "Found 1 Drive(s)\n");
  EXPECT_EQ(pc.display.teletypeText, "");
  EXPECT_EQ(pc.display.enterCount, 0);
  EXPECT_EQ(drive->downloads(), 0u);
}

TEST_F(AppTest, DriveListWithoutAMakersDriveEndsWithStatus3InEitherSpelling) {
  addAtapi(ide::primaryMaster, {"OTHERCO ", "DVD-ROM 16X     ", "2.10"});
  pc.display.isInteractive = false;
  for (const char* word : {"/list", "/LIST", "--list"}) {
    // The text is cleared for each word, or output from an earlier run could satisfy the searches.
    pc.display.stdoutText.clear();
    EXPECT_EQ(run({word}), 3) << word;
    EXPECT_NE(pc.display.stdoutText.find("NOT TALVERO"), std::string::npos) << word;
    EXPECT_NE(pc.display.stdoutText.find("Found 0 Drive(s)\n"), std::string::npos) << word;
  }
  // Not a request: a file of that name.
  pc.display.stdoutText.clear();
  // This run also ends with status 3, so only the missing "Found" line shows that no list was
  // made.
  EXPECT_EQ(run({"./--list", "/RUN"}), 3);
  EXPECT_EQ(pc.display.stdoutText.find("Found"), std::string::npos);
}

}  // namespace

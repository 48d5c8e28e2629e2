// How a run ends: the per-drive lines, the closing line and the exit status
// of unattended runs, on a terminal and without one; stop requests (signals)
// that wait for the drive command; --help and --version.
#include <functional>

#include "apptest.h"
#include "drive/atapi.h"
#include "host/ide/romimage.h"
#include "image/store.h"

namespace {

const std::string model = "TALVERO CRW-4816A       1.00";  // as identified before the download

// The console text after the selected-drive line: what a user reads below
// the start-up report once the run has ended.
std::string afterReport(const std::string& teletype) {
  size_t at = teletype.find("SELECT DRIVE ");
  if (at == std::string::npos) return "(no selected-drive line)";
  size_t end = teletype.find("\n\r", at);
  return end == std::string::npos ? "" : teletype.substr(end + 2);
}

class UnattendedOutcome;

struct OutcomeCase {
  const char* name;
  void (*setUp)(UnattendedOutcome&);  // drives and files
  std::vector<std::string> args;
  std::vector<std::string> lines;  // per drive; "{reason}": Interrupt Reason of the primary channel at the end
  const char* why;                 // the loader's words, when the load failed
  const char* closing;
  int status;
};

// A drive that leaves the bus (unplugged, powered off) once another drive's
// download has ended.
class VanishingDrive : public ide::CdrwDevice {
 public:
  VanishingDrive(Clock* clock, const ide::CdrwConfig& config, const ide::CdrwDevice* after)
      : CdrwDevice(clock, config), after_(after) {}
  bool answers() const override { return after_->downloads() == 0 && CdrwDevice::answers(); }

 private:
  const ide::CdrwDevice* after_;
};

// Answers the vendor download with a data-in phase, for which the program
// empties the store.
class DataAnsweringDrive : public ide::CdrwDevice {
 public:
  using CdrwDevice::CdrwDevice;

 protected:
  void executePacket() override {
    if (packet_[0] != ide::opVendorDownload) return CdrwDevice::executePacket();
    startDataIn(std::vector<uint8_t>(4096, 0x5A));
  }
};

class UnattendedOutcome : public AppTest, public ::testing::WithParamInterface<std::tuple<OutcomeCase, bool>> {
 public:
  // AppTest keeps its helpers protected; the cases reach them through these.
  ide::CdrwDevice* cdrw(ide::Position p, const std::string& product, ide::CdrwFault f = ide::CdrwFault::none) {
    return addCdrw(p, product, f);
  }
  void vanishing(ide::Position p, const std::string& product, const ide::CdrwDevice* after) {
    ide::CdrwConfig config = cdrw(p, product)->config();
    bus->attach(p, std::make_unique<VanishingDrive>(&pc.clock, config, after));
  }
  void answersWithData(ide::Position p, const std::string& product) {
    ide::CdrwConfig config = cdrw(p, product)->config();
    bus->attach(p, std::make_unique<DataAnsweringDrive>(&pc.clock, config));
  }
  void otherVendor(ide::Position p) { addAtapi(p, {"OTHERCO ", "DVD-ROM 16X     ", "2.10"}); }
  void image(const char* product) { writeImage("IMG.BIN", product); }
  // A drive the host left out at start-up (in use elsewhere); "" unknown model.
  void leftOut(const std::string& where, const std::string& product) {
    pc.machine.leftOut.push_back({where, product.empty() ? "" : "TALVERO " + product + "1.00"});
  }
  TempDir& folder() { return dir; }
  std::function<void()> afterRun;
};

TEST_P(UnattendedOutcome, LinesClosingLineAndStatusSayWhatHappened) {
  const auto& [c, terminal] = GetParam();
  c.setUp(*this);
  pc.display.isInteractive = terminal;
  EXPECT_EQ(run(c.args), c.status);

  char reason[3];
  std::snprintf(reason, sizeof reason, "%02X", bus->in8(0x1F2));
  std::vector<std::string> lines;
  for (std::string line : c.lines) {
    size_t at = line.find("{reason}");
    if (at != std::string::npos) line.replace(at, 8, reason);
    lines.push_back(line);
  }
  std::string tail = c.why ? std::string(c.why) + "\r\n" : "";
  std::string plain;
  for (const std::string& line : lines) {
    // On a terminal below the report once the screen has closed; without one
    // on standard output as each drive ends.
    if (terminal) tail += line + "\r\n";
    else plain += line + "\n";
  }
  tail += "\r\n" + std::string(c.closing) + "\r\n";
  EXPECT_EQ(afterReport(pc.display.teletypeText), tail);
  EXPECT_EQ(pc.display.stdoutText, plain);
  EXPECT_FALSE(pc.display.fullScreen);
  if (afterRun) afterRun();
}

// clang-format off
const OutcomeCase outcomeCases[] = {
    // Left out at start-up (another program or MERIDOX holds it): one of the
    // image's model, or of a model nobody could ask, is not flashed; one of
    // another model does not count.
    {"LeftOutDriveOfTheModel",
     [](UnattendedOutcome& t) {
       t.leftOut("/dev/sg1 (sr0, ata1)", mainProduct);
       t.leftOut("/dev/sg2 (sr1, ata2)", otherProduct);
       t.cdrw(ide::primarySlave, mainProduct);
       t.image(mainProduct);
     },
     {"IMG.BIN", "/RUN"},
     {"[Primary   Slave ] " + model + " OK", "[/dev/sg1 (sr0, ata1)] " + model + " LEFT OUT, NOT FLASHED !!"},
     nullptr, "DOWNLOAD FAIL !! 1 OF 2 DRIVE(S) NOT FLASHED", 2},
    {"LeftOutDriveOfAnotherModel",
     [](UnattendedOutcome& t) {
       t.leftOut("/dev/sg2 (sr1, ata2)", otherProduct);
       t.cdrw(ide::primaryMaster, mainProduct);
       t.image(mainProduct);
     },
     {"IMG.BIN", "/RUN"},
     {"[Primary   Master] " + model + " OK"},
     nullptr, "DOWNLOAD OK !! RESET YOUR PC !!", 1},
    {"OnlyDriveOfTheModelLeftOut",
     [](UnattendedOutcome& t) {
       t.leftOut("Primary   Master", mainProduct);
       t.cdrw(ide::secondaryMaster, otherProduct);
       t.image(mainProduct);
     },
     {"IMG.BIN", "/RUN"},
     {"[Primary   Master] " + model + " LEFT OUT, NOT FLASHED !!"},
     nullptr, "DOWNLOAD FAIL !! 1 OF 1 DRIVE(S) NOT FLASHED", 2},
    {"ChannelHeldByAnotherMeridox",
     [](UnattendedOutcome& t) {
       t.leftOut("Primary IDE channel (0x1F0)", "");
       t.cdrw(ide::secondaryMaster, mainProduct);
       t.image(mainProduct);
     },
     {"IMG.BIN", "/RUN"},
     {"[Secondary Master] " + model + " OK", "[Primary IDE channel (0x1F0)] LEFT OUT, NOT FLASHED !!"},
     nullptr, "DOWNLOAD FAIL !! 1 OF 2 DRIVE(S) NOT FLASHED", 2},
    {"NoDriveFoundAndAChannelHeld",
     [](UnattendedOutcome& t) {
       t.leftOut("Primary IDE channel (0x1F0)", "");
       t.image(mainProduct);
     },
     {"IMG.BIN", "/RUN"},
     {"[Primary IDE channel (0x1F0)] LEFT OUT, NOT FLASHED !!"},
     nullptr, "DOWNLOAD FAIL !! 1 OF 1 DRIVE(S) NOT FLASHED", 2},
    {"AllFlashed",
     [](UnattendedOutcome& t) {
       t.cdrw(ide::primaryMaster, mainProduct);
       t.otherVendor(ide::primarySlave);
       t.cdrw(ide::secondaryMaster, otherProduct);
       t.cdrw(ide::secondarySlave, mainProduct);
       t.image(mainProduct);
     },
     {"IMG.BIN", "/RUN"},
     {"[Primary   Master] " + model + " OK", "[Secondary Slave ] " + model + " OK"},
     nullptr, "DOWNLOAD OK !! RESET YOUR PC !!", 1},
    // The refusal empties the store (no data phase): the next drive of the model is skipped.
    {"RefusedDownload",
     [](UnattendedOutcome& t) {
       t.cdrw(ide::primaryMaster, mainProduct, ide::CdrwFault::refuse);
       t.cdrw(ide::primarySlave, mainProduct);
       t.image(mainProduct);
     },
     {"IMG.BIN", "/RUN"},
     {"[Primary   Master] " + model + " FAIL or FLASH-ROM Not Support [51][{reason}]",
      "[Primary   Slave ] " + model + " SKIPPED, ROM FILE NOT OPENED !!"},
     nullptr, "DOWNLOAD FAIL !! 2 OF 2 DRIVE(S) NOT FLASHED", 2},
    // Its reply emptied the store: the next drive is not sent the zeros left there.
    {"DownloadAnsweredWithData",
     [](UnattendedOutcome& t) {
       t.answersWithData(ide::primaryMaster, mainProduct);
       ide::CdrwDevice* next = t.cdrw(ide::primarySlave, mainProduct);
       t.image(mainProduct);
       t.afterRun = [next] { EXPECT_EQ(next->downloads(), 0u); };
     },
     {"IMG.BIN", "/RUN"},
     {"[Primary   Master] " + model + " OK", "[Primary   Slave ] " + model + " SKIPPED, ROM FILE NOT OPENED !!"},
     nullptr, "DOWNLOAD FAIL !! 1 OF 2 DRIVE(S) NOT FLASHED", 2},
    {"DriveStopsAnswering",
     [](UnattendedOutcome& t) {
       t.cdrw(ide::primaryMaster, mainProduct, ide::CdrwFault::silent);
       t.cdrw(ide::secondaryMaster, mainProduct);
       t.image(mainProduct);
     },
     {"IMG.BIN", "/RUN"},
     {"[Primary   Master] " + model + " FAIL or FLASH-ROM Not Support [FF][FF]",
      "[Secondary Master] " + model + " OK"},
     nullptr, "DOWNLOAD FAIL !! 1 OF 2 DRIVE(S) NOT FLASHED", 2},
    // Silent to INQUIRY now: never judged by the drive before it, so never
    // sent the image of another model.
    {"DriveGoneBeforeItsTurn",
     [](UnattendedOutcome& t) {
       ide::CdrwDevice* first = t.cdrw(ide::primaryMaster, mainProduct);
       t.vanishing(ide::secondaryMaster, otherProduct, first);
       t.image(mainProduct);
     },
     {"IMG.BIN", "/RUN"},
     {"[Primary   Master] " + model + " OK",
      "[Secondary Master] " + std::string(28, ' ') + " NO ANSWER TO INQUIRY, NOT FLASHED !!"},
     nullptr, "DOWNLOAD FAIL !! 1 OF 2 DRIVE(S) NOT FLASHED", 2},
    {"NoDriveOfTheModel",
     [](UnattendedOutcome& t) {
       t.cdrw(ide::primaryMaster, otherProduct);
       t.image(mainProduct);
     },
     {"IMG.BIN", "/RUN"}, {}, "DIFFERENT MODEL !! [IMG.BIN]", "NOTHING FLASHED !! NO DRIVE OF THIS MODEL", 3},
    {"NoMakerDriveAtAll", [](UnattendedOutcome& t) { t.otherVendor(ide::primaryMaster), t.image(mainProduct); },
     {"IMG.BIN", "/RUN"}, {}, nullptr, "NOTHING FLASHED !! NO DRIVE OF THIS MODEL", 3},
    {"FileNotThere", [](UnattendedOutcome& t) { t.cdrw(ide::primaryMaster, mainProduct); },
     {"NOPE.BIN", "/RUN"}, {}, "FILE OPEN ERROR !! [NOPE.BIN]", "NOTHING FLASHED !! ROM FILE NOT LOADED", 3},
    {"InvalidFile",
     [](UnattendedOutcome& t) {
       t.cdrw(ide::primaryMaster, mainProduct);
       t.folder().write("BAD.OBJ", ":zz\n");
     },
     {"BAD.OBJ", "/RUN"}, {}, "BAD.OBJ: a record has a character that is not a hexadecimal digit\r\nINVALID ROM FILE !! [BAD.OBJ]",
     "NOTHING FLASHED !! ROM FILE NOT LOADED", 3},
    // Cut at a line end before its last data record: the identification
    // block lies before the cut, so only the missing end record tells.
    {"TruncatedHexFile",
     [](UnattendedOutcome& t) {
       ide::CdrwDevice* drive = t.cdrw(ide::primaryMaster, mainProduct);
       std::vector<uint8_t> device = ide::makeDeviceImage({talveroVendor, mainProduct, "2.00"}, 0x21, 8, 5);
       std::string text = ide::toIntelHex(device, 0x1000, 0x10000, 16);
       text.erase(text.rfind(':', text.rfind(':') - 1));
       t.folder().write("crw.obj", text);
       t.afterRun = [drive] { EXPECT_EQ(drive->downloads(), 0u); };
     },
     {"crw.obj", "/RUN"}, {},
     "crw.obj: no end-of-file record, the file is cut short\r\nINVALID ROM FILE !! [crw.obj]",
     "NOTHING FLASHED !! ROM FILE NOT LOADED", 3},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(App, UnattendedOutcome,
                         ::testing::Combine(::testing::ValuesIn(outcomeCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "OnATerminal" : "WithoutTerminal");
                         });

TEST_F(AppTest, StartUpFailureOfARunWithRunSaysNothingWasFlashed) {
  pc.machine.xms.installed = false;
  EXPECT_EQ(run({"IMG.BIN", "/RUN"}), 3);
  EXPECT_EQ(pc.display.stdoutText, "There seems to be no XMS driver installed!\n");
}

// ---- Stop requests ---------------------------------------------------------

class StopRequest : public AppTest, public ::testing::WithParamInterface<bool> {
 protected:
  // A stop request when the n-th 16-bit word goes to the Data register of base.
  void stopAtWord(uint16_t base, int n) {
    trigger = std::make_unique<PortTrigger>(*bus, base, 16, [this, n](int k) {
      if (k == n) pc.stops.request();
    });
    ports = trigger.get();
  }
  std::unique_ptr<PortTrigger> trigger;
};

// The first download completes whole; the second drive is never touched.
TEST_P(StopRequest, DuringTheFirstOfTwoDownloadsTheRunEndsAfterIt) {
  ide::CdrwDevice* first = addCdrw(ide::primaryMaster, mainProduct);
  ide::CdrwDevice* second = addCdrw(ide::secondaryMaster, mainProduct);
  writeImage("IMG.BIN", mainProduct);
  pc.display.isInteractive = GetParam();
  stopAtWord(0x1F0, 1000);  // well inside the data-out phase

  EXPECT_EQ(run({"IMG.BIN", "/RUN"}), 2);
  EXPECT_EQ(pc.stops.requests, 1);
  EXPECT_EQ(readFile(first->config().flashPath), image);
  EXPECT_EQ(second->downloads(), 0u);
  std::string line = "[Primary   Master] " + model + " OK";
  std::string closing = "\r\nDOWNLOAD STOPPED !! 1 DRIVE(S) FLASHED\r\n";
  if (GetParam()) {
    EXPECT_EQ(afterReport(pc.display.teletypeText), line + "\r\n" + closing);
  } else {
    EXPECT_EQ(pc.display.stdoutText, line + "\n");
    EXPECT_EQ(afterReport(pc.display.teletypeText), closing);
  }
  EXPECT_FALSE(pc.display.fullScreen);
}

INSTANTIATE_TEST_SUITE_P(App, StopRequest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OnATerminal" : "WithoutTerminal"; });

TEST_F(AppTest, StopBetweenTwoDrivesStartsNoFurtherDownload) {
  ide::CdrwDevice* first = addCdrw(ide::primaryMaster, mainProduct);
  ide::CdrwDevice* second = addCdrw(ide::secondaryMaster, mainProduct);
  writeImage("IMG.BIN", mainProduct);
  pc.display.isInteractive = false;
  // The PACKET command of the second drive's INQUIRY, after the first download.
  PortTrigger trigger(*bus, 0x177, 8, [&](int) {
    if (first->downloads() == 1 && pc.stops.requests == 0) pc.stops.request();
  });
  ports = &trigger;

  EXPECT_EQ(run({"IMG.BIN", "/RUN"}), 2);
  EXPECT_EQ(pc.stops.requests, 1);
  EXPECT_EQ(readFile(first->config().flashPath), image);
  EXPECT_EQ(second->downloads(), 0u);
  EXPECT_EQ(afterReport(pc.display.teletypeText), "\r\nDOWNLOAD STOPPED !! 1 DRIVE(S) FLASHED\r\n");
}

// A stop that came during the last download cut nothing short.
TEST_F(AppTest, StopDuringTheLastDownloadStillReportsTheWholeRun) {
  ide::CdrwDevice* only = addCdrw(ide::primaryMaster, mainProduct);
  writeImage("IMG.BIN", mainProduct);
  pc.display.isInteractive = false;
  PortTrigger trigger(*bus, 0x1F0, 16, [&](int k) {
    if (k == 1000) pc.stops.request();
  });
  ports = &trigger;
  EXPECT_EQ(run({"IMG.BIN", "/RUN"}), 1);
  EXPECT_EQ(readFile(only->config().flashPath), image);
  EXPECT_EQ(afterReport(pc.display.teletypeText), "\r\nDOWNLOAD OK !! RESET YOUR PC !!\r\n");
}

TEST_F(AppTest, StopDuringAnInteractiveDownloadLeavesAfterItWithoutTheBox) {
  ide::CdrwDevice* drive = addCdrw(ide::primaryMaster, mainProduct);
  writeImage("IMG.BIN", mainProduct);
  PortTrigger trigger(*bus, 0x1F0, 16, [&](int k) {
    if (k == 1000) pc.stops.request();
  });
  ports = &trigger;
  afterStartup().type("LF");  // FLASH, FLASH DOWNLOAD; no key for the result box

  EXPECT_EQ(run({"IMG.BIN"}), 1);
  EXPECT_EQ(readFile(drive->config().flashPath), image);
  EXPECT_EQ(afterReport(pc.display.teletypeText),
            "[Primary   Master] " + model + " OK\r\n\r\nDOWNLOAD STOPPED !! 1 DRIVE(S) FLASHED\r\n");
  EXPECT_FALSE(pc.display.fullScreen);
  EXPECT_EQ(videoBlink(), 1) << "the exit path ran";
}

// Discovery finishes probing the position, then the program leaves; no
// screen is drawn and no drive is flashed.
TEST_F(AppTest, StopDuringDiscoveryLeavesBeforeTheScreen) {
  ide::CdrwDevice* first = addCdrw(ide::primaryMaster, mainProduct);
  ide::CdrwDevice* second = addCdrw(ide::secondaryMaster, mainProduct);
  writeImage("IMG.BIN", mainProduct);
  pc.display.isInteractive = false;
  PortTrigger trigger(*bus, 0x1F0, 16, [&](int k) {
    if (k == 1) pc.stops.request();  // the first packet word: TEST UNIT READY of the primary master
  });
  ports = &trigger;

  EXPECT_EQ(run({"IMG.BIN", "/RUN"}), 3);
  EXPECT_EQ(first->downloads() + second->downloads(), 0u);
  EXPECT_EQ(pc.display.enterCount, 0);
  std::string text = pc.display.teletypeText;
  EXPECT_NE(text.find("Primary   Master OK : TALVERO CRW-4816A       1.00\n\r"), std::string::npos) << text;
  EXPECT_EQ(text.find("Secondary"), std::string::npos) << "no further position is probed";
  std::string closing = "\r\nDOWNLOAD STOPPED !! NOTHING FLASHED\r\n";
  EXPECT_TRUE(text.size() >= closing.size() && text.substr(text.size() - closing.size()) == closing) << text;
}

// Ctrl+C typed is the key 0x0300: swallowed by the drive waits like any key,
// and of no effect in the menus.
TEST_F(AppTest, CtrlCIsAnOrdinaryKey) {
  ide::CdrwDevice* drive = addCdrw(ide::primaryMaster, mainProduct);
  writeImage("IMG.BIN", mainProduct);
  afterStartup().type("LF").press(0x0300).press(0x0300);  // during the download
  pc.keys.pause(60000).call([] { EXPECT_NE(screenDump().find("DOWNLOAD COMPLETE !!"), std::string::npos); });
  pc.keys.press(0x1B00).press(0x0300).call(
      [] { EXPECT_NE(screenDump().find("FLASH DOWNLOAD Menu of MERIDOX"), std::string::npos) << screenDump(); });
  scriptExit();
  EXPECT_EQ(run({"IMG.BIN"}), 1);
  EXPECT_EQ(readFile(drive->config().flashPath), image);
}

// ---- --help and --version -----------------------------------------------------

TEST_F(AppTest, HelpInEveryFormPrintsTheUsageOnlyAndEndsWithZero) {
  for (const char* form : {"--help", "-h", "/?"}) {
    pc.display.stdoutText.clear();
    EXPECT_EQ(run({form}), 0) << form;
    const std::string& out = pc.display.stdoutText;
    for (const char* part : {"Usage: meridox", "-N FILE [/RUN]", "/RUN", "MERIDOX_MACHINE", "MERIDOX_DRIVES", "COMSPEC",
                             "SHELL", "Exit status", "  2  ", "  3  "})
      EXPECT_NE(out.find(part), std::string::npos) << form << " lacks " << part;
    EXPECT_EQ(pc.display.teletypeText, "") << form << ": no banner, no discovery";
  }
}

TEST_F(AppTest, VersionNamesTheProgramAndTheMakerVendorId) {
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(pc.display.stdoutText,
            "MERIDOX O1.00\nFLASH DOWNLOAD PROGRAM for ATAPI CD-RW\nMaker vendor id: \"TALVERO \"\n");
}

TEST_F(AppTest, AHelpFileStaysReachableByItsPath) {
  addCdrw(ide::primaryMaster, mainProduct);
  dir.write("--help", std::vector<uint8_t>(makeImage(mainProduct)));
  pc.display.isInteractive = false;
  EXPECT_EQ(run({"./--help", "/RUN"}), 1);
  EXPECT_EQ(afterReport(pc.display.teletypeText), "\r\nDOWNLOAD OK !! RESET YOUR PC !!\r\n");
}

}  // namespace

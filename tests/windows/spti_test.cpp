// The SPTI endpoint against a stand-in DeviceIoControl: what one command
// becomes, what Windows' answers and errors become, and what Windows says
// about a drive before anything is sent.
#include "windows/spti/spti.h"

#include <gtest/gtest.h>

// windows.h first: the other two build on its types.
#include <windows.h>

#include <ntddscsi.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <map>

#include "host/ide/protocolhost.h"
#include "host/passthrough/device.h"

namespace onwindows {
namespace {

// Runs the SPTI endpoint, and the code that finds and places drives, without hardware.
// StandInSystem keeps one StandInDrive record per letter and opens it as a StandInHandle, which
// logs each request in the record and writes the prepared answer into the caller's buffers. A test
// therefore fills in the record, opens the drive, sends through the endpoint or the device model,
// and then reads both the translated result and the log. The record outlives the handles, so
// requests made while a drive closes can be checked too.
constexpr DWORD exclusiveAccess =
    CTL_CODE(FILE_DEVICE_CD_ROM, 0x0017, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

struct PassThroughSeen {
  SCSI_PASS_THROUGH_DIRECT sptd;
  std::vector<uint8_t> data;  // what the buffer held when the call came
};

// A drive behind DeviceIoControl: records every call, answers as set up.
struct StandInDrive {
  // IOCTL_SCSI_PASS_THROUGH_DIRECT
  uint32_t error = 0;
  // The fields from here to returnedBytes count only when error is 0; with an error set, control
  // returns before it writes an answer.
  uint8_t status = 0;
  std::vector<uint8_t> sense;
  uint32_t transferred = UINT32_MAX;  // UINT32_MAX: all of it
  std::vector<uint8_t> dataIn;
  // A whole header by default; a smaller number plays an answer that came back too short to be
  // believed.
  uint32_t returnedBytes = sizeof(SCSI_PASS_THROUGH_DIRECT);
  // IOCTL_SCSI_GET_ADDRESS, StorageAdapterProperty, exclusive access
  uint32_t addressError = 0;
  // Port 1, path 0, target 0, LUN 0, which the labels show as 1:0:0:0.
  SCSI_ADDRESS address{sizeof(SCSI_ADDRESS), 1, 0, 0, 0};
  // While this is not 0 the adapter descriptor is never handed out, so a test that sets a bus type
  // or a limit must also clear it.
  uint32_t adapterError = ERROR_NOT_SUPPORTED;  // as under Wine
  STORAGE_ADAPTER_DESCRIPTOR adapter{};
  uint32_t exclusiveError = 0;

  std::vector<PassThroughSeen> passThroughs;
  // The first DWORD of each exclusive access request, in order: 1 takes the lock and 2 gives it
  // back.
  std::vector<uint32_t> exclusiveRequests;
  std::vector<uint32_t> codes;
};

// Holds a reference, not a copy, so that handles opened one after another on a letter add to the
// same log. The record must outlive the handle.
class StandInHandle : public DriveHandle {
 public:
  explicit StandInHandle(StandInDrive& d) : d_(d) {}
  // Returns a Windows error code, with 0 for success. The returned count is cleared first, so a
  // failing call reports no bytes.
  uint32_t control(uint32_t code, void* in, uint32_t inBytes, void* out, uint32_t outBytes,
                   uint32_t& returned) override {
    d_.codes.push_back(code);
    returned = 0;
    if (code == IOCTL_SCSI_PASS_THROUGH_DIRECT) {
      EXPECT_GE(inBytes, sizeof(SCSI_PASS_THROUGH_DIRECT));
      // One buffer serves as input and output, so what is written through sptd below is also what
      // the endpoint reads back.
      EXPECT_EQ(in, out);
      auto* sptd = static_cast<SCSI_PASS_THROUGH_DIRECT*>(in);
      PassThroughSeen seen{*sptd, {}};
      auto* buffer = static_cast<uint8_t*>(sptd->DataBuffer);
      // Taken before any answer is written, with the length the endpoint asked for. A command
      // without data has a null buffer and leaves this empty.
      if (buffer) seen.data.assign(buffer, buffer + sptd->DataTransferLength);
      // Logged before the error return, so a failed call still counts. The one-call test depends
      // on this to notice a retry.
      d_.passThroughs.push_back(seen);
      if (d_.error) return d_.error;
      sptd->ScsiStatus = d_.status;
      // The sense data must fit the room the endpoint set aside, and that room must lie inside the
      // output buffer; otherwise the copy below would run past it.
      EXPECT_LE(d_.sense.size(), sptd->SenseInfoLength);
      EXPECT_LE(sptd->SenseInfoOffset + sptd->SenseInfoLength, outBytes);
      std::memcpy(static_cast<uint8_t*>(out) + sptd->SenseInfoOffset, d_.sense.data(), d_.sense.size());
      // On return the field holds the length really delivered, 0 when there is no sense data,
      // instead of the room offered.
      sptd->SenseInfoLength = static_cast<UCHAR>(d_.sense.size());
      if (sptd->DataIn == SCSI_IOCTL_DATA_IN)
        std::memcpy(buffer, d_.dataIn.data(), std::min<size_t>(d_.dataIn.size(), sptd->DataTransferLength));
      // Comes after the copy, which still needs the requested length as its bound. A request for
      // 36 bytes with transferred at 16 returns 16 here, from which the endpoint gets a residue of
      // 20.
      if (d_.transferred != UINT32_MAX) sptd->DataTransferLength = d_.transferred;
      returned = d_.returnedBytes;
      return 0;
    }
    if (code == IOCTL_SCSI_GET_ADDRESS) {
      if (d_.addressError) return d_.addressError;
      EXPECT_GE(outBytes, sizeof d_.address);
      std::memcpy(out, &d_.address, sizeof d_.address);
      returned = sizeof d_.address;
      return 0;
    }
    if (code == IOCTL_STORAGE_QUERY_PROPERTY) {
      auto* query = static_cast<STORAGE_PROPERTY_QUERY*>(in);
      EXPECT_EQ(query->PropertyId, StorageAdapterProperty);
      if (d_.adapterError) return d_.adapterError;
      // Copies no more than the caller has room for, so a query for just the start of the
      // descriptor would be answered too.
      std::memcpy(out, &d_.adapter, std::min<size_t>(outBytes, sizeof d_.adapter));
      returned = std::min<uint32_t>(outBytes, sizeof d_.adapter);
      return 0;
    }
    if (code == exclusiveAccess) {
      // Logged before the answer, so a refused lock shows up as a lone 1.
      d_.exclusiveRequests.push_back(*static_cast<DWORD*>(in));
      return d_.exclusiveError;
    }
    ADD_FAILURE() << "unexpected control code " << std::hex << code;
    return ERROR_INVALID_FUNCTION;
  }

 private:
  StandInDrive& d_;
};

class StandInSystem : public SptiSystem {
 public:
  // A map keeps its elements in place when others are added, so the references held by open
  // handles stay valid.
  std::map<char, StandInDrive> drives;
  std::map<char, uint32_t> openErrors;
  std::string cdroms;
  uint32_t logicalDrives() override {
    // Bit 0 stands for A. C is present in every answer though it is not listed as a CD-ROM, so the
    // search has to ask isCdrom as well: "ED" gives the bits for C, D and E.
    uint32_t bits = 1u << ('C' - 'A');
    for (char c : cdroms) bits |= 1u << (c - 'A');
    return bits;
  }
  bool isCdrom(char letter) override { return cdroms.find(letter) != std::string::npos; }
  std::unique_ptr<DriveHandle> open(char letter, uint32_t& error) override {
    if (openErrors.count(letter)) {
      error = openErrors[letter];
      return nullptr;
    }
    // A letter without a record gets a default one here, which answers pass-through commands with
    // success and the adapter query with ERROR_NOT_SUPPORTED.
    return std::make_unique<StandInHandle>(drives[letter]);
  }
};

std::unique_ptr<SptiEndpoint> openedDrive(StandInSystem& system, char letter = 'D') {
  std::string problem;
  auto drive = openDrive(system, letter, problem);
  EXPECT_TRUE(drive) << problem;
  return drive;
}

const uint8_t downloadCdb[12] = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The command only points at the image, so the vector must stay alive and unresized until the send
// is over. The timeout of 15 * 60 * 1000 ms is the 900 seconds that the tests look for in
// TimeOutValue.
passthrough::ScsiCommand download(std::vector<uint8_t>& image) {
  passthrough::ScsiCommand c;
  c.cdb = downloadCdb;
  c.cdbLength = sizeof downloadCdb;
  c.direction = passthrough::DataDirection::out;
  c.data = image.data();
  c.length = static_cast<uint32_t>(image.size());
  c.timeoutMs = 15 * 60 * 1000;
  return c;
}

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  // Multiplying by 7 alone would repeat every 256 bytes; the i / 251 term shifts the pattern
  // along. Byte 0 is 0 and byte 256 is 1792 + 1, cut to 1, so a block put in the wrong place
  // shows.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

// Whatever Windows answers, the download goes out in exactly one call: the
// whole image, once, unpadded, from an aligned buffer, with the long timeout.
TEST(SptiEndpoint, OneCallPerDownloadWhateverHappens) {
  struct Case {
    const char* name;
    uint32_t error;
    uint8_t status;
    uint32_t returnedBytes;
    const char* problem;  // "" when the drive answered
  };
  // The errors fall into two groups. Denied, unsupported and invalid parameter mean that Windows
  // refused the command, so the drive saw nothing. After a timeout, a device error or a lost
  // connection the drive may have received it, and so it must not be reported as unsent.
  const Case cases[] = {
      {"good", 0, 0x00, sizeof(SCSI_PASS_THROUGH_DIRECT), ""},
      {"check condition", 0, 0x02, sizeof(SCSI_PASS_THROUGH_DIRECT), ""},
      {"busy", 0, 0x08, sizeof(SCSI_PASS_THROUGH_DIRECT), ""},
      {"no rights", ERROR_ACCESS_DENIED, 0, 0, "not sent: "},
      {"not supported", ERROR_NOT_SUPPORTED, 0, 0, "not sent: "},
      {"too long", ERROR_INVALID_PARAMETER, 0, 0, "not sent: "},
      {"timed out", ERROR_SEM_TIMEOUT, 0, 0, "sent, but no answer came back: "},
      {"device error", ERROR_IO_DEVICE, 0, 0, "sent, but no answer came back: "},
      {"unplugged", ERROR_DEVICE_NOT_CONNECTED, 0, 0, "sent, but no answer came back: "},
      {"short answer", 0, 0, 4, "sent, but no answer came back (DeviceIoControl returned 4 bytes)"},
  };
  std::vector<uint8_t> image = pattern(57344);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInSystem system;
    StandInDrive& d = system.drives['D'];
    d.error = c.error;
    d.status = c.status;
    d.returnedBytes = c.returnedBytes;
    // Only a check condition carries sense data here; the other cases expect a sense length of 0.
    if (c.status == 0x02) d.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x26, 0x00};
    auto drive = openedDrive(system);
    passthrough::ScsiCommand r = download(image);
    std::string problem;
    // Only a command that went out and never came back is a lost answer.
    using Sent = passthrough::ScsiEndpoint::Sent;
    // The expected result is read from the start of the text: empty means answered, "sent, but"
    // means the answer was lost, and the rest, such as "not sent: ", means not sent. Calling rfind
    // with position 0 tests for a prefix.
    Sent expected = *c.problem == 0                                     ? Sent::answered
                    : std::string(c.problem).rfind("sent, but", 0) == 0 ? Sent::answerLost
                                                                        : Sent::notSent;
    EXPECT_EQ(drive->send(r, problem), expected) << problem;
    // Opening the drive sends no pass-through command of its own, so the single entry is the
    // download.
    ASSERT_EQ(d.passThroughs.size(), 1u);
    const PassThroughSeen& seen = d.passThroughs[0];
    EXPECT_EQ(seen.sptd.DataIn, SCSI_IOCTL_DATA_OUT);
    EXPECT_EQ(seen.sptd.DataTransferLength, image.size());
    EXPECT_EQ(seen.data, image);
    EXPECT_EQ(seen.sptd.TimeOutValue, 900u);
    EXPECT_EQ(seen.sptd.CdbLength, 12);
    EXPECT_EQ(seen.sptd.Cdb[0], 0xFF);
    // The buffer must start on a 4096-byte boundary, wherever the image's own vector happens to
    // lie.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(seen.sptd.DataBuffer) % 4096, 0u);
    if (*c.problem) {
      EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
      if (c.error) {
        EXPECT_NE(problem.find("(error " + std::to_string(c.error) + ")"), std::string::npos) << problem;
      }
    } else {
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.senseLength, d.sense.size());
      EXPECT_EQ(std::vector<uint8_t>(r.sense, r.sense + r.senseLength), d.sense);
      EXPECT_EQ(r.residue, 0u);
    }
    if (c.error == ERROR_ACCESS_DENIED) {
      EXPECT_NE(problem.find("run MERIDOX as administrator"), std::string::npos);
    }
  }
}

TEST(SptiEndpoint, DataInComesBackWithItsResidue) {
  StandInSystem system;
  StandInDrive& d = system.drives['D'];
  d.dataIn = {0x05, 0x80, 0x00, 0x21, 31, 0, 0, 0, 'T', 'A', 'L', 'V', 'E', 'R', 'O', ' '};
  d.transferred = 16;
  auto drive = openedDrive(system);
  // The 0xEE filling marks bytes nobody wrote. Byte 16 must keep it, since only the 16 bytes
  // transferred may be copied back into the 36-byte reply.
  std::vector<uint8_t> reply(36, 0xEE);
  const uint8_t inquiry[12] = {0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0};
  passthrough::ScsiCommand r;
  r.cdb = inquiry;
  r.cdbLength = sizeof inquiry;
  r.direction = passthrough::DataDirection::in;
  r.data = reply.data();
  r.length = 36;
  r.timeoutMs = 20000;
  std::string problem;
  ASSERT_EQ(drive->send(r, problem), passthrough::ScsiEndpoint::Sent::answered) << problem;
  // Milliseconds become whole seconds: 20000 turns into 20.
  EXPECT_EQ(d.passThroughs[0].sptd.TimeOutValue, 20u);
  EXPECT_EQ(d.passThroughs[0].sptd.DataIn, SCSI_IOCTL_DATA_IN);
  EXPECT_EQ(r.residue, 20u);
  EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 16), d.dataIn);
  EXPECT_EQ(reply[16], 0xEE);  // beyond what the drive sent
  // No data: no buffer.
  const uint8_t testUnitReady[12] = {};
  passthrough::ScsiCommand tur;
  tur.cdb = testUnitReady;
  tur.cdbLength = sizeof testUnitReady;
  ASSERT_EQ(drive->send(tur, problem), passthrough::ScsiEndpoint::Sent::answered) << problem;
  EXPECT_EQ(d.passThroughs[1].sptd.DataIn, SCSI_IOCTL_DATA_UNSPECIFIED);
  EXPECT_EQ(d.passThroughs[1].sptd.DataBuffer, nullptr);
  // This is the length the endpoint asked for. The drive is still set to report 16, but the log
  // was copied before that was written.
  EXPECT_EQ(d.passThroughs[1].sptd.DataTransferLength, 0u);
}

// What StorageAdapterProperty says bounds one command; Wine does not answer it.
TEST(SptiEndpoint, TransferLimitFromTheAdapter) {
  struct Case {
    const char* name;
    uint32_t error, maxTransfer, pages;
    uint32_t limit;
    const char* advice;
  };
  // The smaller of two bounds wins: the stated transfer length, and one page fewer than
  // MaximumPhysicalPages at 4096 bytes each. 33 pages give 32 * 4096 = 128 KB, below 1 MB; 255
  // pages give 1016 KB, so the 64 KB length decides; 256 pages give 1020 KB, below 2 MB. A limit
  // of 0 means unknown.
  const Case cases[] = {
      {"unknown (Wine)", ERROR_NOT_SUPPORTED, 0, 0, 0, nullptr},
      {"by pages", 0, 1u << 20, 33, 128 * 1024,
       "MaximumSGList to 129 under HKLM\\SYSTEM\\CurrentControlSet\\Services\\"},
      {"by transfer length", 0, 64 * 1024, 255, 64 * 1024, "its MaximumTransferLength"},
      {"large enough", 0, 2u << 20, 256, 1020 * 1024, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInSystem system;
    StandInDrive& d = system.drives['D'];
    d.adapterError = c.error;
    d.adapter.Size = sizeof d.adapter;
    d.adapter.MaximumTransferLength = c.maxTransfer;
    d.adapter.MaximumPhysicalPages = c.pages;
    d.adapter.BusType = BusTypeAtapi;
    auto drive = openedDrive(system);
    EXPECT_EQ(drive->info().maxTransferBytes(), c.limit);
    if (c.advice) {
      // Asks how to carry 524288 bytes. That is 128 pages, and one more makes the 129 named in the
      // advice.
      std::string advice = drive->liftLimitAdvice(524288, c.limit);
      EXPECT_NE(advice.find(c.advice), std::string::npos) << advice;
    }
  }
  // An unknown limit: a failure of a large transfer says so, whether Windows
  // refused it (as it does over a known limit) or reports it failed on the
  // way (as Wine reports the kernel's refusal).
  for (uint32_t error : {ERROR_INVALID_PARAMETER, ERROR_NOT_READY}) {
    SCOPED_TRACE(error);
    StandInSystem system;
    system.drives['D'].error = error;
    auto drive = openedDrive(system);
    std::vector<uint8_t> image = pattern(524288);
    passthrough::ScsiCommand r = download(image);
    std::string problem;
    EXPECT_NE(drive->send(r, problem), passthrough::ScsiEndpoint::Sent::answered);
    // The two errors fall on different sides of sent and not sent, yet both must end with the same
    // hint about the unknown limit.
    EXPECT_EQ(problem.rfind(error == ERROR_NOT_READY ? "sent, but no answer came back: " : "not sent: ", 0), 0u)
        << problem;
    EXPECT_NE(problem.find("; Windows did not say how much one command to this drive may carry, and 524288 bytes "
                           "may be more"),
              std::string::npos)
        << problem;
  }
}

TEST(SptiEndpoint, WhereTheDriveSits) {
  struct Case {
    const char* name;
    uint32_t adapterError;
    uint8_t bus, path, target, lun;
    int position;
    const char* label;
  };
  // On an ATA or ATAPI bus the position is path * 2 + target, so path 1 with target 1 is 3. A path
  // above 1, another bus or an unknown bus gives -1. The label shows port, path, target and LUN,
  // and drops the bus name when the adapter query fails, even though the record holds one.
  const Case cases[] = {
      {"ATAPI secondary slave", 0, BusTypeAtapi, 1, 1, 0, 3, "D: (ATAPI, 1:1:1:0)"},
      {"ATA primary master", 0, BusTypeAta, 0, 0, 0, 0, "D: (ATA, 1:0:0:0)"},
      {"ATAPI path beyond two channels", 0, BusTypeAtapi, 2, 0, 0, -1, "D: (ATAPI, 1:2:0:0)"},
      {"USB", 0, BusTypeUsb, 0, 0, 0, -1, "D: (USB, 1:0:0:0)"},
      {"SATA", 0, BusTypeSata, 0, 1, 0, -1, "D: (SATA, 1:0:1:0)"},
      {"bus unknown (Wine)", ERROR_NOT_SUPPORTED, BusTypeAtapi, 0, 0, 0, -1, "D: (1:0:0:0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInSystem system;
    StandInDrive& d = system.drives['D'];
    d.adapterError = c.adapterError;
    d.adapter.BusType = c.bus;
    d.address.PathId = c.path;
    d.address.TargetId = c.target;
    d.address.Lun = c.lun;
    auto drive = openedDrive(system);
    EXPECT_EQ(drive->info().idePosition(), c.position);
    EXPECT_EQ(drive->info().label(), c.label);
    EXPECT_EQ(drive->info().node, "\\\\.\\D:");
  }
}

TEST(SptiEndpoint, FindingAndOpeningTheDrives) {
  StandInSystem system;
  system.cdroms = "ED";
  // Letters come back in alphabetical order, not in the order of cdroms, and C is left out because
  // it is not a CD-ROM.
  EXPECT_EQ(cdromLetters(system), (std::vector<char>{'D', 'E'}));
  system.openErrors['E'] = ERROR_ACCESS_DENIED;
  system.openErrors['F'] = ERROR_FILE_NOT_FOUND;
  std::string problem;
  EXPECT_FALSE(openDrive(system, 'E', problem));
  EXPECT_EQ(problem.rfind("E: cannot be opened as \\\\.\\E: (", 0), 0u) << problem;
  EXPECT_NE(problem.find("(error 5)); run MERIDOX as administrator"), std::string::npos) << problem;
  EXPECT_FALSE(openDrive(system, 'F', problem));
  // The text from the E: failure must be replaced, not added to: only a denied open advises
  // running as administrator.
  EXPECT_EQ(problem.find("administrator"), std::string::npos) << problem;

  // A letter is taken in either case, with or without its colon or the device prefix. Everything
  // else, the empty text included, gives 0.
  const std::pair<const char*, char> letters[] = {{"E:", 'E'}, {"e:", 'E'}, {"E", 'E'}, {"\\\\.\\d:", 'D'},
                                                  {"", 0},     {"-", 0},    {"EF:", 0}, {"/dev/sg1", 0}};
  for (const auto& [text, letter] : letters) EXPECT_EQ(parseDriveLetter(text), letter) << text;
}

// Every CD-ROM letter, IDE drives at their cable position, the others on the
// positions left; or the letters MERIDOX_DRIVES names.
TEST(SptiEndpoint, PlacingTheDrives) {
  StandInSystem system;
  system.cdroms = "DEFG";
  system.drives['D'].adapterError = 0;
  system.drives['D'].adapter.BusType = BusTypeUsb;
  system.drives['E'].adapterError = 0;
  system.drives['E'].adapter.BusType = BusTypeAtapi;
  system.drives['E'].address.PathId = 1;  // secondary master
  system.openErrors['F'] = ERROR_ACCESS_DENIED;
  system.drives['G'].adapterError = 0;
  system.drives['G'].adapter.BusType = BusTypeAtapi;  // primary master
  const bool noPortChannels[2] = {false, false};
  passthrough::Placement found = passthrough::placeFound(placeableDrives(system), noPortChannels);
  ASSERT_EQ(found.lines.size(), 4u);
  // The lines follow the letters, but the IDE drives claim their positions first. G holds position
  // 0, so the USB drive D takes the next free one, position 1.
  EXPECT_EQ(found.lines[0], "Primary   Slave : D: (USB, 1:0:0:0)");
  EXPECT_EQ(found.lines[1], "Secondary Master: E: (ATAPI, 1:1:0:0)");
  EXPECT_EQ(found.lines[2].rfind("F: cannot be opened as \\\\.\\F: (", 0), 0u) << found.lines[2];
  EXPECT_NE(found.lines[2].find("run MERIDOX as administrator"), std::string::npos) << found.lines[2];
  EXPECT_EQ(found.lines[3], "Primary   Master: G: (ATAPI, 1:0:0:0)");
  EXPECT_EQ(found.drives[0]->label(), "G: (ATAPI, 1:0:0:0)");
  EXPECT_EQ(found.drives[1]->label(), "D: (USB, 1:0:0:0)");
  EXPECT_EQ(found.drives[2]->label(), "E: (ATAPI, 1:1:0:0)");
  // F could not be opened, so it has a line with the reason but takes no position, and the last
  // one stays empty.
  EXPECT_FALSE(found.drives[3]);

  // IDE drives behind two adapters (a port per channel): no path is a cable
  // position, and the drives take the positions in letter order.
  system.drives['G'].address.PortNumber = 2;
  passthrough::Placement twoPorts = passthrough::placeFound(placeableDrives(system), noPortChannels);
  ASSERT_TRUE(twoPorts.drives[0] && twoPorts.drives[1] && twoPorts.drives[2]);
  EXPECT_EQ(twoPorts.drives[0]->label(), "D: (USB, 1:0:0:0)");
  EXPECT_EQ(twoPorts.drives[1]->label(), "E: (ATAPI, 1:1:0:0)");
  EXPECT_EQ(twoPorts.drives[2]->label(), "G: (ATAPI, 2:0:0:0)");
  // Put back, because the labels expected below show G on port 1.
  system.drives['G'].address.PortNumber = 1;

  auto describe = [&system](const std::string& name, passthrough::NamedDrive& named, std::string& problem) {
    return describeNamedDrive(system, name, named, problem);
  };
  passthrough::Placement listed;
  std::string error;
  // Names fill the positions in order and "-" skips one. C: is no CD-ROM, which leaves its
  // position empty with a note but does not fail the list.
  ASSERT_TRUE(passthrough::placeListed("G:,-,\\\\.\\d:,C:", describe, listed, error)) << error;
  EXPECT_EQ(listed.drives[0]->label(), "G: (ATAPI, 1:0:0:0)");
  EXPECT_FALSE(listed.drives[1]);
  EXPECT_EQ(listed.drives[2]->label(), "D: (USB, 1:0:0:0)");
  EXPECT_FALSE(listed.drives[3]);
  EXPECT_EQ(listed.lines.back(), "Secondary Slave : C: not a CD-ROM drive; left empty");
  // Five names for four positions are refused as a whole.
  EXPECT_FALSE(passthrough::placeListed("D:,E:,F:,G:,H:", describe, listed, error));
  EXPECT_FALSE(passthrough::placeListed("D:,D:", describe, listed, error));
  EXPECT_EQ(error, "MERIDOX_DRIVES names D: twice");
  // Repeating the same spelling is an error, but a second spelling of the same drive is not: it is
  // recognised once described, and its position is left empty.
  ASSERT_TRUE(passthrough::placeListed("D:,d:", describe, listed, error)) << error;
  EXPECT_TRUE(listed.drives[0]);
  EXPECT_FALSE(listed.drives[1]);
  EXPECT_EQ(listed.lines.back(), "Primary   Slave : D: is the drive already at Primary   Master; left empty");
}

// A letter of type CD-ROM that Windows passes no SCSI command to (a mounted
// image, a virtual drive) is left out with its reason, found or named;
// without an address its label takes no second colon.
TEST(SptiEndpoint, ALetterThatTakesNoPassThroughIsLeftOut) {
  struct Case {
    const char* name;
    uint32_t error;
    uint8_t status;
    uint32_t transferred;
    const char* why;  // nullptr: placed
  } cases[] = {
      {"answers", 0, 0, UINT32_MAX, nullptr},
      {"refused", ERROR_INVALID_FUNCTION, 0, UINT32_MAX, "not sent: "},
      {"no data", 0, 0, 0, "its INQUIRY came back without data"},
      {"check condition", 0, 2, UINT32_MAX, "its INQUIRY ended with status 0x02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInSystem system;
    system.cdroms = "D";
    StandInDrive& d = system.drives['D'];
    // Without an address the label is just "drive D", which leads into the messages checked below.
    d.addressError = ERROR_NOT_SUPPORTED;
    d.error = c.error;
    d.status = c.status;
    d.transferred = c.transferred;
    // Gives the INQUIRY 36 bytes to return, so the "no data" case rests on transferred being 0 and
    // not on an empty reply.
    d.dataIn.assign(36, 0x05);
    const bool noPortChannels[2] = {false, false};
    passthrough::Placement found = passthrough::placeFound(placeableDrives(system), noPortChannels);
    auto describe = [&system](const std::string& name, passthrough::NamedDrive& named, std::string& problem) {
      return describeNamedDrive(system, name, named, problem);
    };
    passthrough::Placement listed;
    std::string error;
    ASSERT_TRUE(passthrough::placeListed("D:", describe, listed, error)) << error;
    ASSERT_EQ(found.lines.size(), 1u);
    ASSERT_FALSE(listed.lines.empty());
    if (!c.why) {
      EXPECT_EQ(found.lines[0], "Primary   Master: drive D");
      EXPECT_TRUE(found.drives[0]);
      EXPECT_TRUE(listed.drives[0]);
      continue;
    }
    // Both ways to a drive, by search and by name, must give the same reason.
    for (const std::string& line : {found.lines[0], listed.lines.back()}) {
      EXPECT_NE(line.find("drive D: takes no SCSI pass-through commands, so MERIDOX cannot flash it ("),
                std::string::npos)
          << line;
      EXPECT_NE(line.find(c.why), std::string::npos) << line;
      EXPECT_EQ(line.find("::"), std::string::npos) << line;
    }
    for (int p = 0; p < 4; ++p) EXPECT_FALSE(found.drives[p] || listed.drives[p]);
  }
}

// The device model before a 512 KB download: a limit Windows states refuses
// it with the way to lift it, nothing sent; an unknown one (Wine) sends it,
// once, whole.
TEST(SptiEndpoint, DownloadPreflightWithAKnownAndAnUnknownLimit) {
  const uint8_t vendorDownload[12] = {0xFF, 0, 0x01, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> image = pattern(524288);
  for (bool known : {true, false}) {
    SCOPED_TRACE(known ? "known limit" : "unknown limit");
    StandInSystem system;
    StandInDrive& d = system.drives['D'];
    // 33 pages allow 128 KB for one command, so the 512 KB image is too large. In the other case
    // the adapter query keeps failing and no limit is known.
    if (known) {
      d.adapterError = 0;
      d.adapter.BusType = BusTypeAtapi;
      d.adapter.MaximumTransferLength = 1u << 20;
      d.adapter.MaximumPhysicalPages = 33;
    }
    VirtualClock clock;
    ide::IdeBus bus;
    Host host{bus, clock};
    std::vector<std::string> notices;
    passthrough::DeviceOptions options;
    options.downloadLength = [] { return 524288u; };
    options.notice = [&notices](const std::string& line) { notices.push_back(line); };
    // The bus owns the device and, through it, the open handle. It is declared after system and
    // clock, so it is destroyed before them.
    bus.attach(ide::primaryMaster,
               std::make_unique<passthrough::PassthroughDevice>(&clock, openedDrive(system), options));
    // The port 0x1F0 and the drive select value 0x00 address the primary master, where the device
    // was attached.
    CommandResult r = host.packet(0x1F0, 0x00, vendorDownload, 0xFFFE, &image);
    if (known) {
      EXPECT_TRUE(d.passThroughs.empty());
      // Bit 0 of the ATA status is the error bit: set in 0x51, and required to be clear in the
      // case that sends.
      EXPECT_EQ(r.status, 0x51);
      EXPECT_EQ(notices, std::vector<std::string>{
                             "D: (ATAPI, 1:0:0:0): vendor download refused: the image (512 KB) is larger than one "
                             "command to this drive may carry (128 KB); nothing was sent. To lift the limit, as "
                             "administrator: set the DWORD value MaximumSGList to 129 under "
                             "HKLM\\SYSTEM\\CurrentControlSet\\Services\\<the adapter's driver>\\Parameters\\Device "
                             "(SCSI-port and Storport drivers read it), then restart Windows."});
    } else {
      ASSERT_EQ(d.passThroughs.size(), 1u);
      EXPECT_EQ(d.passThroughs[0].data, image);
      EXPECT_EQ(d.passThroughs[0].sptd.TimeOutValue, 900u);
      EXPECT_EQ(r.status & 0x01, 0);
      // Exclusive access was asked for around it.
      EXPECT_EQ(d.exclusiveRequests, (std::vector<uint32_t>{1, 2}));
    }
  }
}

TEST(SptiEndpoint, ExclusiveAccessWhereOffered) {
  StandInSystem system;
  StandInDrive& d = system.drives['D'];
  {
    auto drive = openedDrive(system);
    std::string problem;
    EXPECT_TRUE(drive->pauseMediaPolling(problem)) << problem;
    drive->resumeMediaPolling();
    EXPECT_TRUE(drive->pauseMediaPolling(problem)) << problem;
  }  // closing unlocks
  EXPECT_EQ(d.exclusiveRequests, (std::vector<uint32_t>{1, 2, 1, 2}));

  StandInSystem other;
  other.drives['D'].exclusiveError = ERROR_INVALID_FUNCTION;
  auto drive = openedDrive(other);
  std::string problem;
  EXPECT_FALSE(drive->pauseMediaPolling(problem));
  EXPECT_EQ(problem.rfind("no exclusive access to the drive (", 0), 0u) << problem;
  EXPECT_NE(problem.find("(error 1)); keep other programs away from the drive during the flash"), std::string::npos)
      << problem;
  // Closing gives back only a lock that was granted, so after the refused request no 2 follows.
  drive.reset();
  EXPECT_EQ(other.drives['D'].exclusiveRequests, (std::vector<uint32_t>{1}));  // nothing to unlock
}

}  // namespace
}  // namespace onwindows

// A drive model of the simulated IDE bus (src/host/ide) behind the USB transport:
// each SCSI command goes to the model as an ATAPI packet through the model's
// own registers, as a USB-to-IDE bridge passes it to a drive on its cable.
// The model's identity, flash file, busy time and faults therefore act here
// exactly as on the simulated bus.
#pragma once
#include "host/ide/simdevice.h"
#include "host/machine.h"
#include "usbdrive/bot.h"

namespace usbdrive {

class SimDriveTarget : public ScsiTarget {
 public:
  SimDriveTarget(ide::IdeDevice& device, Clock& clock) : device_(device), clock_(clock) {}

  Want start(const uint8_t* cdb, size_t length) override;
  Want give(const uint8_t* data, size_t count) override;
  void abort() override;
  std::string failureNote() override;

 private:
  bool waitWhileBusy();
  Want dropped();
  // What the model shows once it is no longer busy; data-in blocks are
  // collected until it completes.
  Want next();

  ide::IdeDevice& device_;
  Clock& clock_;
  uint8_t error_ = 0;
};

}  // namespace usbdrive

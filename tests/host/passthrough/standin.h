// A drive of ours behind the system calls of a command: the simulated
// TALVERO drive (its command handling and flash file) on an IDE channel of
// its own, driven the way the kernel's ATAPI PIO path drives a drive: PACKET,
// the 12-byte packet, the data blocks the drive asks for (never more than the
// request holds), and REQUEST SENSE after an error. write() runs the command
// (a transfer over the limit fails with EINVAL before anything reaches the
// drive, as on /dev/sg); poll() and read() hand its answer back, on a clock
// of the stand-in's own. A block node (/dev/srN) gets SG_IO instead.
//
// Knobs make the kernel's own failures: an errno or a host status for one
// operation code, a wait that signals interrupt, an answer that comes late,
// never, or from a drive going away, a mounted medium, media-event polling
// that cannot be stopped, a sysfs setting that cannot be written. With a
// stand-in sysfs (useSysfs) the transfer limit is the drive's setting there.
// Every request written (or sent by SG_IO) is recorded.
#pragma once
#include <poll.h>
#include <signal.h>
#include <algorithm>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/ide/bus.h"
#include "linux/sg/sgendpoint.h"
#include "support/testplatform.h"

class StandInDrive : public onlinux::SgEndpoint {
 public:
  struct Request {
    uint8_t opcode;
    int direction;
    uint32_t length;
    uint32_t timeoutMs;
    bool pollingStopped;  // media-event polling was off while it ran
    bool reachedDrive;
    bool byIoctl;      // SG_IO on a block node, not write()
    bool signalsHeld;  // every call of it ran with the signals blocked
  };

  // How the answer to commands of one operation code comes back.
  struct Wait {
    int interruptedPolls = 0;  // this many poll() calls fail with EINTR first
    int interruptedReads = 0;  // and this many read() calls
    uint32_t answerAfterMs = 0;
    bool neverAnswers = false;
    bool goingAway = false;  // poll() says POLLHUP from the write on
    int pollErrno = 0;
    int readErrno = 0;
    std::function<void()> duringWait;  // runs in each poll() (or SG_IO)
  };

  explicit StandInDrive(const ide::CdrwConfig& config, onlinux::DriveInfo info = defaultInfo())
      : info_(std::move(info)) {
    bus_.attach(ide::primaryMaster, std::make_unique<ide::CdrwDevice>(&clock_, config));
  }

  static onlinux::DriveInfo defaultInfo() {
    onlinux::DriveInfo info;
    info.node = "/dev/sg1";
    info.sgName = "sg1";
    info.blockName = "sr0";
    info.hctl = "0:0:0:0";
    info.hostDriver = "ata_piix";
    info.attachment = "ata1";
    info.scsiDevice = "/sys/bus/scsi/devices/0:0:0:0";
    return info;
  }

  ide::CdrwDevice& drive() { return *bus_.deviceAs<ide::CdrwDevice>(ide::primaryMaster); }
  const onlinux::DriveInfo& info() const override { return info_; }
  // The limit as a drive's sysfs settings make it, with writes of them that
  // fail (errors, taken one per write; 0 writes), as root or not.
  void useSysfs(const std::string& sysRoot, bool asRoot) {
    limitSysRoot_ = sysRoot;
    mayRaiseLimit_ = asRoot;
  }
  uint32_t maxTransferBytes() override {
    onlinux::LimitSetting setting;
    if (limitSysRoot_.empty()) return limit;
    return onlinux::findLimitSetting(info_, limitSysRoot_, setting) ? setting.value * setting.unitBytes : 0;
  }
  std::string mountPoint() override { return mounted; }
  bool pauseMediaPolling(std::string& problem) override {
    if (!pollingCanStop) {
      problem = "media-event polling of sr0 stays on (Permission denied)";
      return false;
    }
    pollingStopped_ = true;
    ++pauses;
    return true;
  }
  void resumeMediaPolling() override {
    if (pollingStopped_) ++resumes;
    pollingStopped_ = false;
  }

  uint32_t commandsFor(uint8_t opcode) const {
    return static_cast<uint32_t>(std::count_if(requests.begin(), requests.end(),
                                               [&](const Request& q) { return q.opcode == opcode && q.reachedDrive; }));
  }
  // Commands submitted with that code, whether or not they reached the drive.
  uint32_t submitted(uint8_t opcode) const {
    return static_cast<uint32_t>(
        std::count_if(requests.begin(), requests.end(), [&](const Request& q) { return q.opcode == opcode; }));
  }

  uint32_t limit = 0;  // maxTransferBytes without sysfs; 0: unknown
  std::vector<int> attributeErrnos;
  std::string mounted;  // mountPoint
  bool pollingCanStop = true;
  std::map<uint8_t, int> errnoFor;
  std::map<uint8_t, uint16_t> hostStatusFor;
  std::map<uint8_t, Wait> waitFor;
  std::vector<Request> requests;
  int pauses = 0, resumes = 0;
  int polls = 0, reads = 0;

 protected:
  ssize_t writeRequest(const sg_io_hdr_t& r) override {
    int error = submit(r, false);
    if (error) {
      errno = error;
      return -1;
    }
    answer_ = r;
    execute(answer_);
    const Wait& w = waitFor[opcode_];
    answerAt_ = w.neverAnswers ? UINT64_MAX : now_ + w.answerAfterMs;
    pending_ = true;
    return sizeof r;
  }

  int pollAnswer(int timeoutMs, short& revents) override {
    ++polls;
    noteSignals();
    Wait& w = waitFor[opcode_];
    if (w.duringWait) w.duringWait();
    revents = 0;
    if (w.interruptedPolls > 0) {
      --w.interruptedPolls;
      errno = EINTR;
      return -1;
    }
    if (w.pollErrno) {
      errno = w.pollErrno;
      return -1;
    }
    if (pending_ && now_ < answerAt_ && !w.goingAway)
      now_ = std::min(answerAt_, now_ + static_cast<uint64_t>(timeoutMs));
    if (pending_ && w.goingAway) revents |= POLLHUP;
    if (pending_ && now_ >= answerAt_) revents |= POLLIN;
    return revents ? 1 : 0;
  }

  ssize_t readAnswer(sg_io_hdr_t& a) override {
    ++reads;
    noteSignals();
    Wait& w = waitFor[opcode_];
    if (w.interruptedReads > 0) {
      --w.interruptedReads;
      errno = EINTR;
      return -1;
    }
    if (w.readErrno) {
      errno = w.readErrno;
      return -1;
    }
    if (!pending_ || now_ < answerAt_) {
      errno = EAGAIN;
      return -1;
    }
    pending_ = false;
    a = answer_;
    return sizeof a;
  }

  int sgIo(sg_io_hdr_t& r) override {
    if (int error = submit(r, true)) {
      errno = error;
      return -1;
    }
    if (waitFor[opcode_].duringWait) waitFor[opcode_].duringWait();
    execute(r);
    return 0;
  }

  int writeAttribute(const std::string& path, const std::string& text) override {
    int error = 0;
    if (!attributeErrnos.empty()) {
      error = attributeErrnos.front();
      attributeErrnos.erase(attributeErrnos.begin());
    }
    return error ? error : SgEndpoint::writeAttribute(path, text);
  }

  uint64_t nowMs() override { return now_; }
  void pauseMs(int ms) override { now_ += static_cast<uint64_t>(ms); }

 private:
  // Records the request; the errno it fails with before reaching the drive, or 0.
  int submit(const sg_io_hdr_t& r, bool byIoctl) {
    opcode_ = r.cmd_len ? r.cmdp[0] : 0;
    requests.push_back({opcode_, r.dxfer_direction, r.dxfer_len, r.timeout, pollingStopped_, false, byIoctl, true});
    noteSignals();
    if (errnoFor.count(opcode_)) return errnoFor[opcode_];
    uint32_t most = maxTransferBytes();
    if (most && r.dxfer_direction != SG_DXFER_NONE && r.dxfer_len > most) return EINVAL;
    return 0;
  }

  static bool signalsBlocked() {
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH, SIGCONT, SIGUSR1, SIGALRM, SIGCHLD, SIGPIPE})
      if (!sigismember(&now, s)) return false;
    return true;
  }
  void noteSignals() {
    if (!signalsBlocked()) requests.back().signalsHeld = false;
  }

  // Runs a command that the kernel took, as the kernel does: the outcome in
  // the header, data in and sense in the caller's buffers.
  void execute(sg_io_hdr_t& r) {
    r.status = r.masked_status = 0;
    r.host_status = r.driver_status = 0;
    r.sb_len_wr = 0;
    r.resid = 0;
    if (hostStatusFor.count(opcode_)) {
      r.host_status = hostStatusFor[opcode_];
      return;
    }
    requests.back().reachedDrive = true;
    std::vector<uint8_t> cdb(12, 0);
    std::copy_n(r.cmdp, std::min<unsigned>(r.cmd_len, 12), cdb.begin());
    auto* data = static_cast<uint8_t*>(r.dxferp);
    Outcome out = runPacket(cdb, r.dxfer_direction, data, r.dxfer_len, r.timeout);
    if (out.hostStatus) {
      r.host_status = out.hostStatus;
      return;
    }
    r.resid = static_cast<int>(r.dxfer_len - out.moved);
    if (out.error) {
      // As the kernel does after an ATAPI error: ask for the sense data.
      std::vector<uint8_t> requestSense = {0x03, 0, 0, 0, 18, 0, 0, 0, 0, 0, 0, 0};
      uint8_t sense[18] = {};
      Outcome s = runPacket(requestSense, SG_DXFER_FROM_DEV, sense, sizeof sense, 10000);
      r.status = 0x02;
      r.masked_status = 0x01;
      r.driver_status = 0x08;
      r.sb_len_wr = static_cast<unsigned char>(std::min<unsigned>(s.moved, r.mx_sb_len));
      std::copy_n(sense, r.sb_len_wr, r.sbp);
    }
  }

  struct Outcome {
    uint16_t hostStatus = 0;
    uint32_t moved = 0;
    bool error = false;
  };
  static constexpr uint16_t base = 0x1F0;
  static constexpr uint16_t didNoConnect = 0x01, didTimeOut = 0x03, didError = 0x07;

  uint8_t in(int reg) { return bus_.in8(static_cast<uint16_t>(base + reg)); }
  void out(int reg, uint8_t v) { bus_.out8(static_cast<uint16_t>(base + reg), v); }
  // 0 ready, 1 nothing answers, 2 timed out.
  int waitNotBusy(uint32_t timeoutMs) {
    for (uint32_t t = 0;; ++t) {
      uint8_t st = in(7);
      if (st == 0xFF) return 1;
      if (!(st & 0x80)) return 0;
      if (t >= timeoutMs) return 2;
      clock_.advance(1);
    }
  }

  Outcome runPacket(const std::vector<uint8_t>& cdb, int direction, uint8_t* data, uint32_t length,
                    uint32_t timeoutMs) {
    Outcome o;
    auto failed = [&](int wait) {
      o.hostStatus = wait == 1 ? didNoConnect : didTimeOut;
      return o;
    };
    out(6, 0xA0);
    if (int w = waitNotBusy(timeoutMs)) return failed(w);
    out(1, 0);
    out(4, 0xFE);
    out(5, 0xFF);
    out(7, 0xA0);
    if (int w = waitNotBusy(timeoutMs)) return failed(w);
    if (!(in(7) & 0x08) || (in(2) & 3) != 1) {
      o.hostStatus = didError;
      return o;
    }
    for (int k = 0; k < 6; ++k) bus_.out16(base, static_cast<uint16_t>(cdb[2 * k] | cdb[2 * k + 1] << 8));
    for (;;) {
      if (int w = waitNotBusy(timeoutMs)) return failed(w);
      uint8_t st = in(7);
      if (!(st & 0x08)) {
        o.error = st & 0x01;
        return o;
      }
      uint8_t reason = in(2) & 3;
      uint32_t count = static_cast<uint32_t>(in(5) << 8 | in(4));
      bool wantIn = reason == 2 && direction == SG_DXFER_FROM_DEV;
      bool wantOut = reason == 0 && direction == SG_DXFER_TO_DEV;
      // More than the request holds, or the wrong direction: the kernel
      // gives up on the command (an HSM violation in libata's words).
      if (!(wantIn || wantOut) || o.moved + count > length) {
        o.hostStatus = didError;
        return o;
      }
      for (uint32_t i = 0; i < count; i += 2) {
        if (wantIn) {
          uint16_t w = bus_.in16(base);
          data[o.moved + i] = static_cast<uint8_t>(w);
          if (i + 1 < count) data[o.moved + i + 1] = static_cast<uint8_t>(w >> 8);
        } else {
          uint8_t low = data[o.moved + i];
          uint8_t high = i + 1 < count ? data[o.moved + i + 1] : 0;
          bus_.out16(base, static_cast<uint16_t>(low | high << 8));
        }
      }
      o.moved += count;
    }
  }

  onlinux::DriveInfo info_;
  VirtualClock clock_;
  ide::IdeBus bus_;
  bool pollingStopped_ = false;
  uint8_t opcode_ = 0;
  sg_io_hdr_t answer_{};
  bool pending_ = false;
  uint64_t answerAt_ = 0;
  uint64_t now_ = 0;
};

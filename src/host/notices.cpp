#include "host/notices.h"

#include <cstdio>

namespace host {

HostNotices* HostNotices::wrap(Machine& machine) {
  static HostNotices display(machine.screen, machine.standardOutput, machine.tty, machine.exitHook);
  machine.screen = &display;
  machine.standardOutput = &display;
  machine.exitHook = &display;
  return &display;
}

bool HostNotices::holding() const { return (fullScreen_ && tty_ && tty_->interactive()) || midLine_; }

void HostNotices::notice(const std::string& line) {
  if (holding()) {
    pending_.push_back(line);
    return;
  }
  put(line);
}

void HostNotices::put(const std::string& line) {
  if (toStandardError_) {
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
  } else {
    out_->write((line + "\n").c_str());
  }
}

void HostNotices::writePending() {
  if (holding()) return;
  std::vector<std::string> lines;
  lines.swap(pending_);
  for (const std::string& line : lines) put(line);
}

void HostNotices::enterFullScreen() {
  fullScreen_ = true;
  screen_->enterFullScreen();
}

void HostNotices::leaveFullScreen() {
  screen_->leaveFullScreen();
  fullScreen_ = false;
  writePending();
}

void HostNotices::teletype(uint8_t ch, uint8_t attribute) {
  screen_->teletype(ch, attribute);
  if (ch == '\n') {
    midLine_ = false;
    writePending();
  } else if (ch != '\r') {
    midLine_ = true;
  }
}

void HostNotices::write(const char* text) {
  out_->write(text);
  std::string s(text);
  if (!s.empty()) midLine_ = s.back() != '\n';
  if (!midLine_) writePending();
}

void HostNotices::noticeAtEnd(const std::string& line) { atEnd_.push_back(line); }

void HostNotices::shutdown() {
  if (exitHook_) exitHook_->shutdown();
  fullScreen_ = false;
  midLine_ = false;
  pending_.insert(pending_.end(), atEnd_.begin(), atEnd_.end());
  atEnd_.clear();
  writePending();
}

}  // namespace host

#include "passthrough/notices.h"

namespace passthrough {

void NoticeDisplay::notice(const std::string& line) {
  if ((fullScreen_ && inner_->interactive()) || midLine_) {
    pending_.push_back(line);
    return;
  }
  inner_->writeStdout((line + "\n").c_str());
}

void NoticeDisplay::writePending() {
  if ((fullScreen_ && inner_->interactive()) || midLine_) return;
  std::vector<std::string> lines;
  lines.swap(pending_);
  for (const std::string& line : lines) inner_->writeStdout((line + "\n").c_str());
}

void NoticeDisplay::enterFullScreen() {
  fullScreen_ = true;
  inner_->enterFullScreen();
}

void NoticeDisplay::leaveFullScreen() {
  inner_->leaveFullScreen();
  fullScreen_ = false;
  writePending();
}

void NoticeDisplay::teletype(uint8_t ch, uint8_t attribute) {
  inner_->teletype(ch, attribute);
  if (ch == '\n') {
    midLine_ = false;
    writePending();
  } else if (ch != '\r') {
    midLine_ = true;
  }
}

void NoticeDisplay::writeStdout(const char* text) {
  inner_->writeStdout(text);
  std::string s(text);
  if (!s.empty()) midLine_ = s.back() != '\n';
  if (!midLine_) writePending();
}

void NoticeDisplay::shutdown() {
  inner_->shutdown();
  fullScreen_ = false;
  midLine_ = false;
  writePending();
}

}  // namespace passthrough

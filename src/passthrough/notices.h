// Lines from the passthrough back end (a refused download, a host error)
// reach the user without tearing the screen: written at once while plain
// text flows, held while the full screen is up on a terminal or while a
// console line is half written, and written as soon as that is over (at the
// latest when the program ends and the terminal is back).
#pragma once
#include <string>
#include <vector>

#include "platform/machine.h"

namespace passthrough {

class NoticeDisplay : public Display {
 public:
  explicit NoticeDisplay(Display* inner) : inner_(inner) {}

  // One line, without its line end.
  void notice(const std::string& line);

  void enterFullScreen() override;
  void leaveFullScreen() override;
  void flush() override { inner_->flush(); }
  void teletype(uint8_t ch, uint8_t attribute) override;
  void writeStdout(const char* text) override;
  void beep() override { inner_->beep(); }
  bool interactive() override { return inner_->interactive(); }
  int runCommand(const char* command) override { return inner_->runCommand(command); }
  void shutdown() override;

 private:
  void writePending();

  Display* inner_;
  bool fullScreen_ = false;
  bool midLine_ = false;
  std::vector<std::string> pending_;
};

}  // namespace passthrough

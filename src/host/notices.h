// The host's own lines (a refused download, a host error, a flash history
// or sleep hold that cannot do its job) reach the user without tearing the
// screen: written at once while plain text flows, held while the full
// screen is up on a terminal or while a console line is half written, and
// written as soon as that is over (at the latest when the program ends and
// the terminal is back).
#pragma once
#include <string>
#include <vector>

#include "host/machine.h"

namespace host {

// Stands in front of the terminal's screen, standard output and exit hook.
class HostNotices : public Screen, public StandardOutput, public ExitHook {
 public:
  HostNotices(Screen* screen, StandardOutput* out, TtyDetection* tty, ExitHook* exitHook)
      : screen_(screen), out_(out), tty_(tty), exitHook_(exitHook) {}
  // Puts itself in front of the machine's services.
  static HostNotices* wrap(Machine& machine);

  // One line, without its line end.
  void notice(const std::string& line);
  // One line for when the program ends, after everything else it writes.
  void noticeAtEnd(const std::string& line);
  // From now on the lines go to standard error: standard output carries a
  // document for a script (--list --json).
  void sendToStandardError() { toStandardError_ = true; }

  void enterFullScreen() override;
  void leaveFullScreen() override;
  void flush() override { screen_->flush(); }
  void teletype(uint8_t ch, uint8_t attribute) override;
  void beep() override { screen_->beep(); }
  void write(const char* text) override;
  void shutdown() override;

 private:
  bool holding() const;
  void writePending();
  void put(const std::string& line);

  Screen* screen_;
  StandardOutput* out_;
  TtyDetection* tty_;
  ExitHook* exitHook_;
  bool fullScreen_ = false;
  bool midLine_ = false;
  bool toStandardError_ = false;
  std::vector<std::string> pending_;
  std::vector<std::string> atEnd_;
};

}  // namespace host

// Sleep and shutdown held off through systemd-logind: an inhibitor lock in
// block mode (org.freedesktop.login1.Manager.Inhibit on the system bus),
// held as long as its file descriptor stays open. sd_bus_open_system
// honours DBUS_SYSTEM_BUS_ADDRESS, which the tests point at a bus of their own.
#pragma once
#include <functional>
#include <string>

#include "host/machine.h"

namespace onlinux {

class LogindInhibitor final : public SleepInhibitor {
 public:
  using Notice = std::function<void(const std::string&)>;
  // notice gets one line, once, when nothing can hold off sleep.
  explicit LogindInhibitor(Notice notice) : notice_(std::move(notice)) {}
  ~LogindInhibitor() override { release(); }
  LogindInhibitor(const LogindInhibitor&) = delete;
  LogindInhibitor& operator=(const LogindInhibitor&) = delete;

  void hold() override;
  void release() override;
  bool held() const { return fd_ >= 0; }

 private:
  void tell(const std::string& why);
  Notice notice_;
  int fd_ = -1;
  bool told_ = false;
};

}  // namespace onlinux

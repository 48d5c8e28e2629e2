#include "linux/sleep/logind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#if MERIDOX_HAVE_SDBUS
#include <systemd/sd-bus.h>
#endif

namespace onlinux {

namespace {
// What a flash must not meet: the PC going to sleep or off, by itself or by
// the keys and the lid.
constexpr const char* what =
    "sleep:shutdown:handle-power-key:handle-suspend-key:handle-hibernate-key:handle-lid-switch";
// A bus that does not answer must not hold up the flash for long.
constexpr uint64_t callTimeoutUs = 3000000;
}  // namespace

void LogindInhibitor::tell(const std::string& why) {
  if (told_) return;
  told_ = true;
  if (notice_) notice_("Sleep and shutdown are not held off during the flash (" + why + ").");
}

void LogindInhibitor::hold() {
  if (fd_ >= 0) return;
#if MERIDOX_HAVE_SDBUS
  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r < 0) {
    tell(std::string("no system bus: ") + std::strerror(-r));
    return;
  }
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", "Inhibit");
  if (r >= 0) r = sd_bus_message_append(call, "ssss", what, "MERIDOX", "Flashing drive firmware", "block");
  if (r >= 0) r = sd_bus_call(bus, call, callTimeoutUs, &error, &reply);
  int fd = -1;
  if (r >= 0) r = sd_bus_message_read(reply, "h", &fd);
  // The reply owns its descriptor: keep a copy of our own.
  if (r >= 0 && (fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) r = -errno;
  if (r < 0) tell(std::string("logind: ") + (sd_bus_error_is_set(&error) ? error.message : std::strerror(-r)));
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  sd_bus_flush_close_unref(bus);
#else
  tell("this build has no D-Bus to ask logind");
#endif
}

void LogindInhibitor::release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace onlinux

// A stand-in for systemd-logind on a private bus: owns org.freedesktop.login1,
// answers Manager.Inhibit with the write end of a pipe (logind hands out a
// FIFO the same way), and writes to LOG, one line each, what it was
// asked and when the lock's last descriptor was closed:
//   ready
//   inhibit <what>|<who>|<why>|<mode>
//   released
// Usage: login1_standin LOG   (the bus from DBUS_SYSTEM_BUS_ADDRESS)
#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

FILE* logFile;
std::vector<int> locks;  // read ends: POLLHUP once the caller's copies are all closed

void note(const char* text) {
  std::fprintf(logFile, "%s\n", text);
  std::fflush(logFile);
}

int inhibit(sd_bus_message* call, void*, sd_bus_error*) {
  const char *what, *who, *why, *mode;
  int r = sd_bus_message_read(call, "ssss", &what, &who, &why, &mode);
  if (r < 0) return r;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -errno;
  std::fprintf(logFile, "inhibit %s|%s|%s|%s\n", what, who, why, mode);
  std::fflush(logFile);
  r = sd_bus_reply_method_return(call, "h", ends[1]);  // sends a copy
  close(ends[1]);
  locks.push_back(ends[0]);
  return r;
}

const sd_bus_vtable managerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !(logFile = std::fopen(argv[1], "a"))) {
    std::fprintf(stderr, "usage: login1_standin LOG\n");
    return 2;
  }
  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r >= 0)
    r = sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                 managerVtable, nullptr);
  if (r >= 0) r = sd_bus_request_name(bus, "org.freedesktop.login1", 0);
  if (r < 0) {
    std::fprintf(stderr, "login1_standin: %s\n", std::strerror(-r));
    return 1;
  }
  note("ready");
  for (;;) {
    while ((r = sd_bus_process(bus, nullptr)) > 0) {
    }
    if (r < 0) return 0;  // the bus went away: the test is over
    std::vector<pollfd> fds{{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}};
    for (int fd : locks) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 1000) < 0) continue;
    for (size_t i = 1; i < fds.size(); ++i)
      if (fds[i].revents & (POLLHUP | POLLERR)) {
        note("released");
        close(fds[i].fd);
        locks.erase(locks.begin() + static_cast<long>(i - 1));
        break;  // the indices moved; the rest are seen on the next round
      }
  }
}

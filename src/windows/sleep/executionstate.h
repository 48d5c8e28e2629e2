// Sleep held off while a real drive is flashed (SetThreadExecutionState), a
// shutdown block reason on a hidden window of its own, and the console's close item
// disabled where the console allows it: Windows ends a closing console's
// process a few seconds after the event, mid-download included.
#pragma once
#include <functional>
#include <string>

#include "host/machine.h"

namespace onwindows {

class ExecutionStateInhibitor final : public SleepInhibitor {
 public:
  using Notice = std::function<void(const std::string&)>;
  // notice gets one line, once, when nothing can hold off sleep.
  explicit ExecutionStateInhibitor(Notice notice) : notice_(std::move(notice)) {}
  ~ExecutionStateInhibitor() override { release(); }
  ExecutionStateInhibitor(const ExecutionStateInhibitor&) = delete;
  ExecutionStateInhibitor& operator=(const ExecutionStateInhibitor&) = delete;

  void hold() override;
  void release() override;

 private:
  Notice notice_;
  bool held_ = false;
  bool told_ = false;
};

}  // namespace onwindows

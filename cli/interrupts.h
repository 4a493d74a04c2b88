#pragma once

#include <atomic>
#include <stop_token>
#include <thread>

#include <signal.h>

namespace orvandel {

/// While it lives, SIGINT and SIGTERM stop a run cleanly: the first asks the run to stop (no
/// image starts, those begun finish); a second ends the process at once, after removing every
/// output not yet in place, with exit code 128 + the signal. Make it before any thread starts,
/// so that every thread leaves the signals to it.
class Interrupts {
 public:
  Interrupts();
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;
  ~Interrupts();

  std::stop_token Token() const { return stop_.get_token(); }
  /// The first signal received; 0 when none.
  int Signal() const { return signal_; }

 private:
  void Watch();

  sigset_t signals_;
  sigset_t previous_;
  std::stop_source stop_;
  std::atomic<int> signal_{0};
  std::atomic<bool> done_{false};
  std::thread watcher_;
};

}  // namespace orvandel

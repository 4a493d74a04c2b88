/*
 * Leaves the stop signals to one thread that waits for them in ordinary code, so its reactions are
 * not bound by the limits of a signal handler.
 */
#include "cli/interrupts.h"

#include <unistd.h>

#include <cerrno>

#include "base/file_io.h"

namespace orvandel {

Interrupts::Interrupts() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  // Wakes the watcher at the end.
  sigaddset(&signals_, SIGUSR1);
  // Must precede the thread: it inherits this mask, and sigwait needs its signals blocked.
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  watcher_ = std::thread([this] { Watch(); });
}

Interrupts::~Interrupts() {
  // Set before the wake-up; otherwise the watcher could go back to waiting and the join would
  // hang.
  done_ = true;
  pthread_kill(watcher_.native_handle(), SIGUSR1);
  watcher_.join();
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void Interrupts::Watch() {
  while (!done_) {
    int received = 0;
    if (sigwait(&signals_, &received) != 0 || received == SIGUSR1) continue;
    int expected = 0;
    // Succeeds only while no signal is recorded, so a second one falls through to the immediate
    // exit; for SIGINT (2) the code is 130.
    if (signal_.compare_exchange_strong(expected, received)) {
      constexpr char kStopping[] = "stopping: the images begun are finished first\n";
      [[maybe_unused]] const ssize_t ignored =
          ::write(STDERR_FILENO, kStopping, sizeof kStopping - 1);
      stop_.request_stop();
      continue;
    }
    RemoveUnfinishedOutputs();
    constexpr char kStopped[] = "stopped at once\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kStopped, sizeof kStopped - 1);
    ::_exit(128 + received);
  }
}

}  // namespace orvandel

#pragma once

#include <QObject>
#include <exception>
#include <functional>

namespace orvandel {

/// Work for the window done off its thread, where only the latest request counts: a job started
/// makes the results of every job before it stale, and a stale result is dropped unseen. The
/// window's thread never waits for a job, not even when this object goes: a job still running
/// then finishes on its own and its result is dropped. A job must therefore own what it reads
/// (capture values, not the widget). As Qt's mandelbrot example, with the thread pool.
class LatestJob : public QObject {
  Q_OBJECT

 public:
  /// What a job gives back: run on the window's thread, if the job is still the latest.
  using Apply = std::function<void()>;

  explicit LatestJob(QObject* parent = nullptr);

  /// Runs `work` on the thread pool. When it ends and no newer job has started, its Apply runs
  /// on this object's thread, or `failed` with what it threw.
  void Start(std::function<Apply()> work, std::function<void(std::exception_ptr)> failed);
  /// Makes the job under way stale.
  void Drop();
  /// Whether the latest job has not yet given its result.
  bool Running() const { return running_; }

 private:
  int generation_ = 0;
  bool running_ = false;
};

}  // namespace orvandel

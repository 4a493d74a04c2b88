#include "app/latest_job.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <memory>

namespace orvandel {

LatestJob::LatestJob(QObject* parent) : QObject(parent) {}

void LatestJob::Start(std::function<Apply()> work, std::function<void(std::exception_ptr)> failed) {
  const int generation = ++generation_;
  running_ = true;
  // The promise is shared: the pool takes copyable tasks, and the future outlives both sides.
  auto promise = std::make_shared<QPromise<Apply>>();
  // The watcher lives on this thread and goes with this object, so a result that comes after
  // this object has gone reaches nothing.
  auto* watcher = new QFutureWatcher<Apply>(this);
  connect(watcher, &QFutureWatcherBase::finished, this,
          [this, watcher, generation, failed = std::move(failed)] {
            watcher->deleteLater();
            if (generation != generation_) return;
            running_ = false;
            const QFuture<Apply> future = watcher->future();
            Apply apply;
            try {
              apply = future.result();
            } catch (...) {
              failed(std::current_exception());
              return;
            }
            apply();
          });
  watcher->setFuture(promise->future());
  QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
    promise->start();
    try {
      promise->addResult(work());
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
}

void LatestJob::Drop() {
  ++generation_;
  running_ = false;
}

}  // namespace orvandel

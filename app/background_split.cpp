#include "app/background_split.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <exception>
#include <thread>

namespace orvandel {
namespace {

// Swallows every input event, and closing, while installed on the application.
class InputBlocker : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::Close:
        return true;
      default:
        return false;
    }
  }
};

// Hands each report of the worker thread to `target` on the thread that owns `context`.
// Queued calls keep their order, so the target sees the walk order.
class Relay : public SplitObserver {
 public:
  Relay(QObject* context, SplitObserver& target) : context_(context), target_(target) {}

  void FolderShown(const std::string& folder) override {
    Post([this, folder] { target_.FolderShown(folder); });
  }
  void FolderImages(const std::string& folder, int count) override {
    Post([this, folder, count] { target_.FolderImages(folder, count); });
  }
  void ImageDone(const std::string& source) override {
    Post([this, source] { target_.ImageDone(source); });
  }
  void ImagesFound(int count, bool complete) override {
    Post([this, count, complete] { target_.ImagesFound(count, complete); });
  }

 private:
  template <typename Call>
  void Post(Call call) {
    QMetaObject::invokeMethod(context_, std::move(call), Qt::QueuedConnection);
  }

  QObject* context_;
  SplitObserver& target_;
};

}  // namespace

SplitSummary RunSplitInBackground(const RegionTable& regions, const SplitRunOptions& options,
                                  SplitObserver& observer) {
  QEventLoop loop;
  InputBlocker blocker;
  QCoreApplication::instance()->installEventFilter(&blocker);
  Relay relay(&loop, observer);
  SplitSummary summary;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      summary = RunSplit(regions, options, relay);
    } catch (...) {
      failure = std::current_exception();
    }
    // Queued after every report, so the loop ends once all of them have been shown.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  QCoreApplication::instance()->removeEventFilter(&blocker);
  if (failure) std::rethrow_exception(failure);
  return summary;
}

}  // namespace orvandel

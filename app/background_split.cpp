#include "app/background_split.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>
#include <QWindow>
#include <exception>
#include <thread>

namespace orvandel {
namespace {

// Swallows every input event to the window that holds the stop button while installed on the
// application; only the stop button takes clicks, and Esc clicks it. Other windows, such as a
// box that asks whether to stop the run, and closing the window, which asks so, go through.
class InputBlocker : public QObject {
 public:
  explicit InputBlocker(QAbstractButton& stop_button) : stop_button_(stop_button) {}

  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (!InBlockedWindow(receiver)) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        return !ForStopButton(receiver, *static_cast<QMouseEvent*>(event));
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !stop_button_.isHidden() &&
            stop_button_.isEnabled()) {
          stop_button_.click();
        }
        return true;
      case QEvent::Wheel:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
        return true;
      default:
        return false;
    }
  }

 private:
  // Events reach the platform window first, then the widget under the pointer or with focus.
  bool InBlockedWindow(QObject* receiver) const {
    QWidget* window = stop_button_.window();
    if (receiver->isWindowType()) return receiver == window->windowHandle();
    const auto* widget = qobject_cast<QWidget*>(receiver);
    return widget != nullptr && widget->window() == window;
  }

  // A click reaches the window first, which hands it on to the widget under the pointer (a
  // release to the widget pressed), where this filter sees it again.
  bool ForStopButton(QObject* receiver, const QMouseEvent& event) const {
    if (receiver == &stop_button_) return true;
    if (!receiver->isWindowType() || !stop_button_.isVisible()) return false;
    const QPoint at = stop_button_.mapFromGlobal(event.globalPosition().toPoint());
    return stop_button_.isDown() || stop_button_.rect().contains(at);
  }

  QAbstractButton& stop_button_;
};

// Hands each report of the worker thread to `target` on the thread that owns `context`.
// Queued calls keep their order, so the target sees the walk order. A folder waits until the
// target has taken it: the reports of a fast run cannot pile up more than a folder ahead of what
// the window shows, and a stop asked for on seeing a folder comes before the run reports more.
class Relay : public SplitObserver {
 public:
  Relay(QObject* context, SplitObserver& target) : context_(context), target_(target) {}

  void FolderShown(const std::string& folder) override {
    QMetaObject::invokeMethod(
        context_, [this, &folder] { target_.FolderShown(folder); }, Qt::BlockingQueuedConnection);
  }
  void FolderImages(const std::string& folder, int count) override {
    Post([this, folder, count] { target_.FolderImages(folder, count); });
  }
  void ImageDone(const std::string& source) override {
    Post([this, source] { target_.ImageDone(source); });
  }
  void ImageReported(const ImageReport& report) override {
    Post([this, report] { target_.ImageReported(report); });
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

SplitSummary RunSplitInBackground(const RunLayout& layout, const SplitRunOptions& options,
                                  SplitObserver& observer, QAbstractButton& stop_button) {
  QEventLoop loop;
  InputBlocker blocker(stop_button);
  QCoreApplication::instance()->installEventFilter(&blocker);
  Relay relay(&loop, observer);
  SplitSummary summary;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      summary = RunSplit(layout, options, relay);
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

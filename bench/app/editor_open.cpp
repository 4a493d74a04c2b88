// Times opening a sample page in the region editor of the real window, best of a few tries:
// from the open call to the end of the first paint of the page view, and to the full pixels
// shown; and, for comparison, decoding the whole page in full. Prints
// "first_frame_seconds full_pixels_seconds full_decode_seconds width height move_ms": the
// last is the mean time a mouse move of a region drag takes, the repaint it causes included,
// over a drag of a region across the fitted page.
//   bench_editor_open IMAGE [TRIES]
// Without a display it draws offscreen.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTabWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/form_main.h"
#include "app/page_image.h"
#include "app/page_view.h"
#include "app/region_editor_page.h"
#include "app/user_boxes.h"

namespace {

// Keeps the boxes' texts instead of showing them.
class KeptBoxes : public orvandel::UserBoxes {
 public:
  void ShowMessage(const QString& text) override { texts << text; }
  void ShowError(const QString& text, const QString&) override { texts << text; }
  // A benchmark asks nothing: runs go on and nothing is kept.
  bool Confirm(const QString&) override { return true; }
  SaveAnswer AskToSave(const QString&) override { return SaveAnswer::kDiscard; }
  QStringList texts;
};

// Draws a region, then drags it across the page, one move per view pixel; each move is
// followed by the paint it causes.
double DragMoveMilliseconds(orvandel::PageView& view) {
  const auto mouse = [&view](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
    QApplication::processEvents();
  };
  const QPoint from = view.ViewPoint({600, 600});
  const QPoint to = view.ViewPoint({1200, 900});
  mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
  mouse(QEvent::MouseMove, to, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
  const QPoint grab = view.ViewPoint({900, 750});
  mouse(QEvent::MouseButtonPress, grab, Qt::LeftButton);
  constexpr int kMoves = 300;
  QElapsedTimer timer;
  timer.start();
  for (int i = 1; i <= kMoves; ++i) {
    mouse(QEvent::MouseMove, grab + QPoint(i % 150, i / 3), Qt::LeftButton);
  }
  const double ms = timer.nsecsElapsed() / 1e6 / kMoves;
  mouse(QEvent::MouseButtonRelease, grab, Qt::NoButton);
  return ms;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_editor_open IMAGE [TRIES]\n");
    return 2;
  }
  const QString image = QFile::decodeName(argv[1]);
  const int tries = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  KeptBoxes boxes;
  orvandel::TFormMain form(&boxes);
  form.resize(1000, 800);
  form.PageControl1->setCurrentWidget(form.TabSheet3);
  form.show();
  QApplication::processEvents();

  double best_open = 1e9;
  double best_full = 1e9;
  double best_decode = 1e9;
  int width = 0;
  int height = 0;
  for (int i = 0; i < tries; ++i) {
    QElapsedTimer timer;
    timer.start();
    form.TabSheet3->OpenPage(image);
    // The first frame: the view paints now rather than when the event loop gets to it.
    form.TabSheet3->View->repaint();
    best_open = std::min(best_open, timer.nsecsElapsed() / 1e9);
    while (form.TabSheet3->PageLoading())
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    form.TabSheet3->View->repaint();
    best_full = std::min(best_full, timer.nsecsElapsed() / 1e9);
    if (!boxes.texts.isEmpty()) {
      std::fprintf(stderr, "%s\n", qPrintable(boxes.texts.join('\n')));
      return 1;
    }
    timer.restart();
    const QImage page = orvandel::DecodePage(QFile::encodeName(image).toStdString());
    best_decode = std::min(best_decode, timer.nsecsElapsed() / 1e9);
    width = page.width();
    height = page.height();
  }
  std::printf("%.4f %.4f %.4f %d %d %.3f\n", best_open, best_full, best_decode, width, height,
              DragMoveMilliseconds(*form.TabSheet3->View));
  return 0;
}

// Times a split run of the real window: loads a coordinate file through the load button, opens
// the input and output folders in the folder lists, shows the window and clicks the split
// button. Prints, from the click to the completion message, the wall seconds, the CPU seconds
// of all threads and those of the window's own thread (what showing the run costs beyond the
// engine's work), and the number of images cut at once (one per CPU the process may use, as the
// window runs), so that bench/run can hold the window against `orvandel-split run` with as many jobs.
//   bench_window REGIONS.csv INPUT OUTPUT [--subfolders] [--mirror]
// Without a display it draws offscreen, still painting every control.

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "app/folder_controls.h"
#include "app/form_main.h"
#include "app/glyph_button.h"
#include "app/open_dialog.h"
#include "app/user_boxes.h"
#include "base/usable_cpus.h"

namespace {

// Keeps the boxes' texts instead of showing them.
class KeptBoxes : public orvandel::UserBoxes {
 public:
  void ShowMessage(const QString& text) override { messages << text; }
  void ShowError(const QString& text, const QString& detail) override {
    errors << (detail.isEmpty() ? text : text + '\n' + detail);
  }

  // A benchmark asks nothing: runs go on and nothing is kept.
  bool Confirm(const QString&) override { return true; }
  SaveAnswer AskToSave(const QString&) override { return SaveAnswer::kDiscard; }
  QStringList messages;
  QStringList errors;
};

// Answers the open-file dialog with one file.
class FixedChooser : public orvandel::FileChooser {
 public:
  explicit FixedChooser(QString path) : path_(std::move(path)) {}
  std::optional<QString> ChooseOpenFile(QWidget*, const QString&, const QString&) override {
    return path_;
  }

 private:
  QString path_;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ThreadCpuSeconds() {
  timespec time{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

int Fail(const QString& text) {
  std::fprintf(stderr, "bench_window: %s\n", qPrintable(text));
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() < 4) {
    return Fail("usage: bench_window REGIONS.csv INPUT OUTPUT [--subfolders] [--mirror]");
  }
  KeptBoxes boxes;
  FixedChooser chooser(arguments[1]);
  orvandel::TFormMain form(&boxes, &chooser);
  form.show();
  QApplication::processEvents();

  form.BitBtnLoadParamter->click();
  if (!form.ParamLoaded) {
    return Fail("cannot load " + arguments[1] + ": " + boxes.messages.join(' '));
  }
  form.DirectoryListBox1->OpenFolder(QFile::encodeName(arguments[2]).toStdString());
  form.DirectoryListBox2->OpenFolder(QFile::encodeName(arguments[3]).toStdString());
  form.RadioButtonSubYes->setChecked(arguments.contains("--subfolders"));
  form.RadioButtonSetNo->setChecked(arguments.contains("--mirror"));
  QApplication::processEvents();

  const qsizetype messages_before = boxes.messages.size();
  const double cpu_before = CpuSeconds();
  const double window_cpu_before = ThreadCpuSeconds();
  QElapsedTimer clock;
  clock.start();
  form.BitBtnSplit->click();
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  const double cpu = CpuSeconds() - cpu_before;
  const double window_cpu = ThreadCpuSeconds() - window_cpu_before;
  if (!boxes.errors.isEmpty()) return Fail(boxes.errors.join('\n'));
  if (boxes.messages.size() != messages_before + 1) return Fail("the run did not finish");
  std::printf("%.3f %.2f %.3f %u\n", seconds, cpu, window_cpu, orvandel::UsableCpus());
  return 0;
}

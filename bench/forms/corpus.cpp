// Pages of several forms for timing and checking a run that sorts pages by form.
// Usage: bench_forms_corpus DIR FORMS PAGES
//   writes DIR/forms/fK.jpg and fK.csv for K = 0 … FORMS − 1 (the printed form K, filled in
//   once, with four regions), DIR/mixed/pageNNNN.jpg: PAGES pages of the forms in turn, each
//   filled in anew and scanned shifted by up to 3 % of the page, turned by up to 2°, every
//   tenth upside down, plus a blank page for every fifty, and DIR/truth.csv: "page,form" per
//   page ("" for a blank one); and DIR/single/: the pages of form 0 alone, as many as PAGES,
//   for the run with one reference page.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "base/file_io.h"
#include "support/form_pages.h"

namespace orvandel {
namespace {

// A4 at 150 dpi.
constexpr int kWidth = 1240, kHeight = 1754;

forms::Page Scanned(unsigned form, int index) {
  std::mt19937 random(7000 + index);
  std::uniform_real_distribution<double> unit(-1, 1);
  const double dx = unit(random) * 0.03 * kWidth, dy = unit(random) * 0.03 * kHeight;
  const double degrees = 2 * unit(random) + (index % 10 == 9 ? 180 : 0);
  forms::Page page = forms::Place(
      forms::FilledForm(form, 5000 + index, kWidth, kHeight),
      forms::ScanTransform(kWidth, kHeight, kWidth, kHeight, dx, dy, degrees, 1), kWidth, kHeight);
  forms::AddNoise(page, 3, 9000 + index);
  return page;
}

int Main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_forms_corpus DIR FORMS PAGES\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int form_count = std::atoi(argv[2]), pages = std::atoi(argv[3]);
  for (const char* sub : {"forms", "mixed", "single"}) std::filesystem::create_directories(dir + "/" + sub);
  for (int k = 0; k < form_count; ++k) {
    const std::string stem = dir + "/forms/f" + std::to_string(k);
    WriteWholeFile(
        stem + ".jpg",
        forms::Jpeg(forms::FilledForm(static_cast<unsigned>(k + 1), 4000, kWidth, kHeight), 90));
    WriteWholeFile(stem + ".csv",
              "100,80,600,200\n650,80,1150,200\n100,700,1100,900\n100,1400,600,1650\n");
  }
  std::string truth = "page,form\n";
  char name[64];
  for (int i = 0; i < pages; ++i) {
    const int form = i % form_count;
    std::snprintf(name, sizeof name, "page%04d.jpg", i);
    WriteWholeFile(dir + "/mixed/" + name,
              forms::Jpeg(Scanned(static_cast<unsigned>(form + 1), i), 85));
    truth += std::string(name) + ",f" + std::to_string(form) + "\n";
    WriteWholeFile(dir + "/single/" + name, forms::Jpeg(Scanned(1, i), 85));
    if (i % 50 == 49) {
      std::snprintf(name, sizeof name, "page%04d-blank.jpg", i);
      forms::Page blank(kWidth, kHeight, 245);
      forms::AddNoise(blank, 3, 100 + i);
      WriteWholeFile(dir + "/mixed/" + name, forms::Jpeg(blank, 85));
      truth += std::string(name) + ",\n";
    }
  }
  WriteWholeFile(dir + "/truth.csv", truth);
  return 0;
}

}  // namespace
}  // namespace orvandel

int main(int argc, char** argv) { return orvandel::Main(argc, argv); }

// The accuracy table of page registration: a generated corpus of scanned forms with known
// shifts, turns and scales, noise and JPEG qualities 70–95, pages upside down, plus pages of
// another form and blank pages, each registered against a reference page of the form.
// Times are the processor time of registration alone (decoding apart), so other work on the
// machine does not count.
// Usage: bench_align [PAGES]          the table (default 200 transformed pages, and a tenth as
//                                     many foreign, a twentieth blank and as many upside
//                                     down)
//        bench_align --write DIR N    writes reference.jpg and N transformed pages (the
//                                     table's mix, no pages to refuse) as JPEG files into DIR
//                                     for timing runs
//        bench_align --bands [PAGES]  the same pages cut through the alignment stage with the
//                                     regions in a band at the top and at the bottom of the
//                                     page: how far each region lands from where the truth
//                                     puts it, how far the reported dx, dy lie from it, and
//                                     how many pages were aligned on the band alone (the
//                                     rest decoded whole)
//        bench_align --external DIR   the table of pages made by another program: DIR holds
//                                     reference.jpg and truth.csv, a line per page:
//                                     "file,set,a,b,c,d,tx,ty" (the true map from reference
//                                     to page pixels, x' = a·x + b·y + tx, y' = c·x + d·y + ty)
//                                     or "file,set,refuse"
#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "align/held_page.h"
#include "align/page_alignment.h"
#include "align/page_registrar.h"
#include "align/reference_page.h"
#include "imaging/jpeg_reader.h"
#include "imaging/picture.h"
#include "regions/region_table.h"
#include "base/exceptions.h"
#include "base/file_io.h"
#include "support/form_pages.h"
#include "support/picture_bytes.h"

namespace orvandel {
namespace {

// Time this thread has run: the machine may be shared, and other work must not count.
double Seconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

constexpr int kWidth = 2480, kHeight = 3508;
constexpr unsigned kForm = 1, kOtherForm = 7;

// The benchmark's "spread" regions: a typical form's fields over the whole page.
const Region kRegions[] = {{150, 150, 1100, 450},  {1380, 150, 2330, 450}, {200, 560, 2280, 700},
                           {200, 760, 1200, 880},  {1300, 760, 2280, 880}, {200, 1000, 2280, 1240},
                           {200, 2400, 1200, 2700}, {1400, 3000, 2300, 3350}};

// The kinds from kForeign on are to be refused.
enum class Kind {
  kShift, kTurn, kTurnScale, kDpi200, kDpi600, kUpsideDown, kStretch, kStretchUpsideDown,
  kFaxFine, kFaxNormal, kBilevel, kLowQuality, kForeign, kBlank
};
constexpr int kKinds = static_cast<int>(Kind::kBlank) + 1;
const char* const kKindNames[] = {
    "shift only",          "shift + turn ≤ 3°",   "turn + scale ±2 %",  "200 dpi + turn",
    "600 dpi + turn",      "upside down",         "stretched 0.5–3 %",  "stretched, upside down",
    "fax 204 × 196 dpi",   "fax 204 × 98 dpi",    "bilevel + turn",     "JPEG 30–50 + turn",
    "another form",        "blank page"};

struct Sample {
  Kind kind;
  Affine truth;
  forms::Page page{1, 1};
  int quality = 90;
};

Sample MakeSample(int index, Kind kind) {
  std::mt19937 random(1000 + index);
  std::uniform_real_distribution<double> unit(-1, 1);
  Sample sample{kind, {}};
  sample.quality = 70 + static_cast<int>(random() % 26);
  double dx = std::lround(unit(random) * 0.05 * kWidth), dy = std::lround(unit(random) * 0.05 * kHeight);
  double degrees = 0, scale = 1;
  switch (kind) {
    case Kind::kShift: break;
    case Kind::kTurn: degrees = 3 * unit(random), dx += unit(random), dy += unit(random); break;
    case Kind::kTurnScale: degrees = 3 * unit(random), scale = 1 + 0.02 * unit(random); break;
    case Kind::kDpi200: degrees = 2 * unit(random), scale = 2.0 / 3; break;
    case Kind::kDpi600: degrees = 2 * unit(random), scale = 2; break;
    case Kind::kUpsideDown: degrees = 180 + 2 * unit(random); break;
    default: break;
  }
  // Fax pages: 204 dpi across and 196 or 98 down, against the 300 dpi reference.
  double size_x = kind == Kind::kDpi200 || kind == Kind::kDpi600 ? scale : 1, size_y = size_x;
  if (kind == Kind::kFaxFine || kind == Kind::kFaxNormal) {
    degrees = 1.5 * unit(random);
    size_x = 204.0 / 300;
    size_y = (kind == Kind::kFaxFine ? 196.0 : 98.0) / 300;
    scale = std::sqrt(size_x * size_y);
  }
  // A sheet feeder's stretch along the page, 0.5–3 %, the page as large as the reference's.
  double stretch = 1;
  if (kind == Kind::kStretch || kind == Kind::kStretchUpsideDown) {
    degrees = (kind == Kind::kStretch ? 0 : 180) + 2 * unit(random);
    stretch = 1.0175 + 0.0125 * unit(random);
  }
  if (kind == Kind::kBilevel || kind == Kind::kLowQuality) degrees = 3 * unit(random);
  if (kind == Kind::kLowQuality) sample.quality = 30 + static_cast<int>(random() % 21);
  const int width = static_cast<int>(std::lround(kWidth * size_x));
  const int height = static_cast<int>(std::lround(kHeight * size_y));
  const Affine axes = Affine(Similarity::Shift((width - 1) / 2.0, (height - 1) / 2.0)) *
                      Affine{size_x / std::sqrt(size_x * size_y), 0, 0,
                             stretch * size_y / std::sqrt(size_x * size_y), 0, 0} *
                      Similarity::Shift(-(width - 1) / 2.0, -(height - 1) / 2.0);
  const double size = std::sqrt(size_x * size_y);
  sample.truth = axes * forms::ScanTransform(kWidth, kHeight, width, height, dx * size, dy * size,
                                             degrees, scale);
  if (kind == Kind::kBlank) {
    sample.page = forms::Page(width, height, 245);
  } else {
    const unsigned form = kind == Kind::kForeign ? kOtherForm + index : kForm;
    sample.page = forms::Place(forms::FilledForm(form, 5000 + index, kWidth, kHeight), sample.truth,
                               width, height);
  }
  forms::AddNoise(sample.page, 2 + 6 * (unit(random) + 1) / 2, 9000 + index);
  if (kind == Kind::kBilevel) {
    // A black-and-white scanner: every pixel black or white at half gray.
    for (int y = 0; y < sample.page.height; ++y) {
      for (int x = 0; x < sample.page.width; ++x) {
        std::uint8_t* p = sample.page.At(x, y);
        const std::uint8_t level = 29 * p[0] + 150 * p[1] + 77 * p[2] >= 128 * 256 ? 255 : 0;
        p[0] = p[1] = p[2] = level;
      }
    }
  }
  return sample;
}

// The largest distance between where the estimate and the truth put a region's corner.
double CornerError(const Affine& estimate, const Affine& truth) {
  double largest = 0;
  for (const Region& r : kRegions) {
    for (const Point corner : {Point{1.0 * r.X1, 1.0 * r.Y1}, Point{1.0 * r.X2, 1.0 * r.Y1},
                               Point{1.0 * r.X1, 1.0 * r.Y2}, Point{1.0 * r.X2, 1.0 * r.Y2}}) {
      const Point a = estimate.Apply(corner), b = truth.Apply(corner);
      largest = std::max(largest, std::hypot(a.x - b.x, a.y - b.y));
    }
  }
  return largest;
}

// Whether every region moves by the same whole pixels under the estimate as under the truth.
bool SameCuts(const Affine& estimate, const Affine& truth) {
  for (const Region& r : kRegions) {
    const Point c{(r.X1 + r.X2 - 1) / 2.0, (r.Y1 + r.Y2 - 1) / 2.0};
    const Point a = estimate.Apply(c), b = truth.Apply(c);
    if (std::lround(a.x - c.x) != std::lround(b.x - c.x) ||
        std::lround(a.y - c.y) != std::lround(b.y - c.y)) {
      return false;
    }
  }
  return true;
}

struct Row {
  std::string name;
  bool must_refuse = false;
  int pages = 0, within = 0, exact = 0, refused = 0;
  double largest = 0, seconds = 0;

  // Counts one page registered in `seconds` against its truth (none for a page to refuse).
  void Add(const Registration& registration, const Affine* truth, double page_seconds) {
    ++pages;
    seconds += page_seconds;
    if (!registration.aligned) {
      ++refused;
      return;
    }
    if (truth == nullptr) return;
    const double error = CornerError(registration.transform, *truth);
    largest = std::max(largest, error);
    within += error <= 1;
    exact += SameCuts(registration.transform, *truth);
  }
};

// The table: a line per set, and the totals of the pages to align and of those to refuse.
void PrintTable(const std::vector<Row>& rows) {
  std::printf("%-24s %6s %10s %10s %10s %10s %10s\n", "pages", "count", "within 1px",
              "same cuts", "largest px", "refused", "ms/page");
  Row aligned_total, refused_total;
  aligned_total.name = "all to align";
  refused_total.name = "all to refuse";
  refused_total.must_refuse = true;
  auto print = [](const Row& row) {
    if (row.must_refuse) {
      std::printf("%-24s %6d %10s %10s %10s %9.1f%% %10.1f\n", row.name.c_str(), row.pages, "-",
                  "-", "-", 100.0 * row.refused / row.pages, 1000 * row.seconds / row.pages);
    } else {
      std::printf("%-24s %6d %9.1f%% %9.1f%% %10.2f %9.1f%% %10.1f\n", row.name.c_str(),
                  row.pages, 100.0 * row.within / row.pages, 100.0 * row.exact / row.pages,
                  row.largest, 100.0 * row.refused / row.pages, 1000 * row.seconds / row.pages);
    }
  };
  for (const Row& row : rows) {
    if (row.pages == 0) continue;
    Row& total = row.must_refuse ? refused_total : aligned_total;
    total.pages += row.pages, total.within += row.within, total.exact += row.exact;
    total.refused += row.refused, total.largest = std::max(total.largest, row.largest);
    total.seconds += row.seconds;
    print(row);
  }
  if (aligned_total.pages > 0) print(aligned_total);
  if (refused_total.pages > 0) print(refused_total);
}

// Decodes the picture into `held` as a run does and registers it, adding the time taken.
Registration RegisterPicture(Picture& picture, const ReferencePage& reference,
                             PageRegistrar& registrar, HeldPage& held, double& seconds) {
  held.Start(picture.Width(), picture.Height(),
             reference.PageFactor(picture.Width(), picture.Height()));
  picture.Draw(picture.Height(), held);
  const double start = Seconds();
  const Registration registration = registrar.Register(held);
  seconds = Seconds() - start;
  return registration;
}

// The table of the pages listed in DIR/truth.csv against DIR/reference.jpg.
int ExternalTable(const std::string& folder) {
  const std::unique_ptr<ReferencePage> reference = ReferencePage::Load(folder + "/reference.jpg");
  PageRegistrar registrar(*reference);
  HeldPage held;
  std::vector<Row> rows;
  std::ifstream truths(folder + "/truth.csv");
  std::string line;
  while (std::getline(truths, line)) {
    std::istringstream fields(line);
    std::string file, set, value;
    std::getline(fields, file, ',');
    std::getline(fields, set, ',');
    std::vector<double> numbers;
    bool refuse = false;
    while (std::getline(fields, value, ',')) {
      if (value == "refuse") {
        refuse = true;
      } else {
        numbers.push_back(std::strtod(value.c_str(), nullptr));
      }
    }
    if (file.empty() || (!refuse && numbers.size() != 6)) {
      std::fprintf(stderr, "truth.csv: bad line: %s\n", line.c_str());
      return 1;
    }
    auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.name == set; });
    if (row == rows.end()) {
      rows.push_back(Row{set, refuse});
      row = rows.end() - 1;
    }
    const Affine truth = refuse ? Affine{}
                                : Affine{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4],
                                         numbers[5]};
    const std::unique_ptr<Picture> picture = LoadPicture(folder + "/" + file);
    double seconds = 0;
    const Registration registration =
        RegisterPicture(*picture, *reference, registrar, held, seconds);
    row->Add(registration, refuse ? nullptr : &truth, seconds);
    if (std::getenv("BENCH_ALIGN_VERBOSE")) {
      std::printf("%s %s: %s, matched %d of %d, error %.2f px\n", file.c_str(), set.c_str(),
                  registration.aligned ? "aligned" : "refused", registration.matched,
                  registration.places,
                  registration.aligned && !refuse ? CornerError(registration.transform, truth) : 0.0);
    }
  }
  std::printf("reference %d × %d, %d places\n\n", reference->Width(), reference->Height(),
              reference->PlaceCount());
  PrintTable(rows);
  return 0;
}

const Kind kMix[20] = {Kind::kShift, Kind::kShift, Kind::kShift, Kind::kShift, Kind::kShift,
                      Kind::kTurn,  Kind::kTurn,  Kind::kTurn,  Kind::kTurn,  Kind::kTurn,
                      Kind::kTurn,  Kind::kTurn,  Kind::kTurn,  Kind::kTurnScale,
                      Kind::kTurnScale, Kind::kTurnScale, Kind::kDpi200, Kind::kDpi200,
                      Kind::kDpi200, Kind::kDpi600};
// The sets of scanners unlike the reference's: as many pages of each as a tenth of the mix.
const Kind kHardKinds[] = {Kind::kStretch,  Kind::kStretchUpsideDown, Kind::kFaxFine,
                           Kind::kFaxNormal, Kind::kBilevel,          Kind::kLowQuality};

forms::Page ReferencePicture() {
  forms::Page page = forms::FilledForm(kForm, 4000, kWidth, kHeight);
  forms::AddNoise(page, 3, 1);
  return page;
}

// The timing corpus: pages scanned at the reference's resolution only, as a run's pages are.
int WriteCorpus(const std::string& folder, int pages) {
  WriteWholeFile(folder + "/reference.jpg", forms::Jpeg(ReferencePicture(), 90));
  for (int i = 0; i < pages; ++i) {
    const Kind kind = kMix[i % 16];
    const Sample sample = MakeSample(i, kind);
    char name[32];
    std::snprintf(name, sizeof name, "/page%04d.jpg", i);
    WriteWholeFile(folder + name, forms::Jpeg(sample.page, sample.quality));
  }
  return 0;
}

// The pages of the table, in its order: the mix, then pages to refuse, upside down, and of
// the scanners unlike the reference's.
std::vector<Kind> TableKinds(int pages) {
  std::vector<Kind> kinds;
  for (int i = 0; i < pages; ++i) kinds.push_back(kMix[i % 20]);
  for (int i = 0; i < std::max(10, pages / 10); ++i) kinds.push_back(Kind::kForeign);
  for (int i = 0; i < std::max(5, pages / 20); ++i) kinds.push_back(Kind::kBlank);
  for (int i = 0; i < std::max(5, pages / 20); ++i) kinds.push_back(Kind::kUpsideDown);
  for (const Kind kind : kHardKinds) {
    for (int i = 0; i < std::max(5, pages / 10); ++i) kinds.push_back(kind);
  }
  return kinds;
}

// A picture that tells whether its last drawing was of all its rows.
class WatchedPicture : public Picture {
 public:
  WatchedPicture(std::unique_ptr<Picture> picture, bool& whole)
      : picture_(std::move(picture)), whole_(whole) {}
  int Width() const override { return picture_->Width(); }
  int Height() const override { return picture_->Height(); }
  bool IsBitmap() const override { return false; }
  void Draw(int row_end, RowSink& sink) override { DrawWindow({0, row_end, 0, Width()}, sink); }
  void DrawWindow(const PictureWindow& window, RowSink& sink) override {
    whole_ = window.row_begin <= 0 && window.row_end >= Height();
    picture_->DrawWindow(window, sink);
  }

 private:
  std::unique_ptr<Picture> picture_;
  bool& whole_;
};

// The table's pages through PageAlignment with regions in a band: per set, the largest
// distance in page pixels between a cut's edge and where the truth puts it (PlacedRegion under
// the true map: the region moved, or on a page at another resolution the bounding box of where
// it lies on the page, both in whole pixels as a run cuts them), and how many pages aligned on
// the band. BENCH_ALIGN_VERBOSE names each page cut more than a pixel off.
int BandTable(int pages) {
  const forms::Page reference_page = ReferencePicture();
  HeldPage held;
  held.Start(kWidth, kHeight, ReferencePage::MediumFactor());
  ReadJpeg(forms::Jpeg(reference_page, 90))->Draw(kHeight, held);
  const ReferencePage reference(held);
  struct Band {
    const char* name;
    std::vector<Region> regions;
  };
  // The benchmark's "top" and "low" sets (bench/run), and its "spread" set, which needs the
  // whole page, to compare.
  const Band bands[] = {
      {"spread", {std::begin(kRegions), std::end(kRegions)}},
      {"top",
       {{150, 100, 1100, 300}, {1380, 100, 2330, 300}, {150, 320, 1100, 420},
        {1380, 320, 2330, 420}, {200, 440, 1200, 540}, {1300, 440, 2280, 540},
        {200, 560, 1200, 680}, {1300, 560, 2280, 680}}},
      {"low",
       {{150, 2850, 1100, 3000}, {1380, 2850, 2330, 3000}, {150, 3050, 1100, 3200},
        {1380, 3050, 2330, 3200}, {200, 3220, 1200, 3320}, {1300, 3220, 2280, 3320},
        {200, 3340, 1200, 3440}, {1300, 3340, 2280, 3440}}}};
  struct Line {
    int pages = 0, within = 0, exact = 0, refused = 0, banded = 0;
    long largest = 0;
    // How far the reported landing of the reference's origin (dx, dy) lies from the truth's.
    double origin = 0;
  };
  std::vector<Line> lines(std::size(bands) * kKinds);
  std::vector<std::unique_ptr<PageAlignment>> alignments;
  for (std::size_t b = 0; b < std::size(bands); ++b) {
    alignments.push_back(std::make_unique<PageAlignment>(reference, false));
  }
  const std::vector<Kind> kinds = TableKinds(pages);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const Sample sample = MakeSample(static_cast<int>(i), kinds[i]);
    const std::string file = forms::Jpeg(sample.page, sample.quality);
    const bool turned = sample.kind == Kind::kUpsideDown || sample.kind == Kind::kStretchUpsideDown;
    const Affine upright =
        turned ? QuarterTurns(2, sample.page.width, sample.page.height) * sample.truth
               : sample.truth;
    for (std::size_t b = 0; b < std::size(bands); ++b) {
      Line& line = lines[b * kKinds + static_cast<int>(sample.kind)];
      ++line.pages;
      std::vector<Region> regions = bands[b].regions;
      bool whole = false;
      try {
        alignments[b]->Prepare(std::make_unique<WatchedPicture>(ReadJpeg(file), whole),
                               "page.jpg", regions);
      } catch (const EAlignError&) {
        ++line.refused;
        continue;
      }
      line.banded += !whole;
      long error = 0;
      for (std::size_t k = 0; k < regions.size(); ++k) {
        const Region truth = PlacedRegion(bands[b].regions[k], upright);
        error = std::max({error, std::abs(static_cast<long>(regions[k].X1) - truth.X1),
                          std::abs(static_cast<long>(regions[k].Y1) - truth.Y1),
                          std::abs(static_cast<long>(regions[k].X2) - truth.X2),
                          std::abs(static_cast<long>(regions[k].Y2) - truth.Y2)});
      }
      line.largest = std::max(line.largest, error);
      if (error > 1 && std::getenv("BENCH_ALIGN_VERBOSE")) {
        std::printf("page %zu %s, %s: a region %ld px off\n", i,
                    kKindNames[static_cast<int>(sample.kind)], bands[b].name, error);
      }
      const Placement& placement = alignments[b]->Motion().placement;
      line.origin = std::max(line.origin,
                             std::hypot(placement.dx - upright.tx, placement.dy - upright.ty));
      line.within += error <= 1;
      line.exact += error == 0;
    }
  }
  std::printf("%-6s %-24s %6s %10s %10s %10s %10s %10s %10s\n", "band", "pages", "count",
              "within 1px", "same cuts", "largest px", "dx/dy px", "refused", "on band");
  for (std::size_t b = 0; b < std::size(bands); ++b) {
    for (int k = 0; k < kKinds; ++k) {
      const Line& line = lines[b * kKinds + k];
      if (line.pages == 0) continue;
      const int aligned = line.pages - line.refused;
      if (k >= static_cast<int>(Kind::kForeign)) {
        std::printf("%-6s %-24s %6d %10s %10s %10s %10s %9.1f%% %10s\n", bands[b].name,
                    kKindNames[k], line.pages, "-", "-", "-", "-",
                    100.0 * line.refused / line.pages, "-");
        continue;
      }
      std::printf("%-6s %-24s %6d %9.1f%% %9.1f%% %10ld %10.2f %9.1f%% %9.1f%%\n",
                  bands[b].name, kKindNames[k], line.pages, 100.0 * line.within / line.pages,
                  100.0 * line.exact / line.pages, line.largest, line.origin,
                  100.0 * line.refused / line.pages,
                  aligned > 0 ? 100.0 * line.banded / aligned : 0.0);
    }
  }
  return 0;
}

int Main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--write") {
    return WriteCorpus(argv[2], std::atoi(argv[3]));
  }
  if (argc == 3 && std::string(argv[1]) == "--external") return ExternalTable(argv[2]);
  if (argc >= 2 && std::string(argv[1]) == "--bands") {
    return BandTable(argc > 2 ? std::atoi(argv[2]) : 200);
  }
  const int pages = argc > 1 ? std::atoi(argv[1]) : 200;
  const forms::Page reference_page = ReferencePicture();
  const std::unique_ptr<Picture> picture = ReadJpeg(forms::Jpeg(reference_page, 90));
  HeldPage held;
  held.Start(picture->Width(), picture->Height(), ReferencePage::MediumFactor());
  picture->Draw(picture->Height(), held);
  double start = Seconds();
  const ReferencePage reference(held);
  const double analysis = Seconds() - start;
  PageRegistrar registrar(reference);

  std::vector<Row> rows(kKinds);
  for (int k = 0; k < kKinds; ++k) {
    rows[k].name = kKindNames[k];
    rows[k].must_refuse = k >= static_cast<int>(Kind::kForeign);
  }
  double decode_seconds = 0;
  int decoded = 0;
  const std::vector<Kind> kinds = TableKinds(pages);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const Sample sample = MakeSample(static_cast<int>(i), kinds[i]);
    const std::unique_ptr<Picture> scan = ReadJpeg(forms::Jpeg(sample.page, sample.quality));
    start = Seconds();
    double seconds = 0;
    const Registration registration = RegisterPicture(*scan, reference, registrar, held, seconds);
    decode_seconds += Seconds() - start - seconds;
    ++decoded;
    Row& row = rows[static_cast<int>(sample.kind)];
    row.Add(registration, row.must_refuse ? nullptr : &sample.truth, seconds);
    if (std::getenv("BENCH_ALIGN_VERBOSE")) {
      std::printf("page %zu %s: %s, matched %d of %d, error %.2f px\n", i,
                  kKindNames[static_cast<int>(sample.kind)],
                  registration.aligned ? "aligned" : "refused", registration.matched,
                  registration.places,
                  registration.aligned ? CornerError(registration.transform, sample.truth) : 0.0);
    }
  }

  std::printf("reference %d × %d, %d places, analysed in %.0f ms; pages decoded and held in "
              "%.1f ms each\n\n",
              kWidth, kHeight, reference.PlaceCount(), analysis * 1000,
              decode_seconds / decoded * 1000);
  PrintTable(rows);
  return 0;
}

}  // namespace
}  // namespace orvandel

int main(int argc, char** argv) { return orvandel::Main(argc, argv); }

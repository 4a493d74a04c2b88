#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "base/exceptions.h"
#include "base/file_io.h"
#include "imaging/bitmap.h"
#include "imaging/bmp_to_jpeg.h"

// Draws filled-in copies of one paper form, as a scanner would deliver them, for trying the
// programs out and for tests that need a tree of realistic pages:
//   orvandel-make-forms OUTPUT [FOLDERS [PAGES [SCALE]]]
// writes OUTPUT/batch-1 … batch-FOLDERS, each with PAGES pages form-0001.jpg, … where every
// third page is a BMP. SCALE enlarges the page (1: 850 × 1100 pixels, a letter page at 100
// dpi). The same arguments always give the same files. The fields sit where regions.csv
// beside this file expects them.
namespace {

using orvandel::Bitmap;

struct Ink {
  std::uint8_t blue, green, red;
};
constexpr Ink kPrint{40, 40, 40};
constexpr Ink kPen{150, 50, 20};
constexpr Ink kBand{110, 80, 60};

class Page {
 public:
  Page(int scale, std::mt19937& random) : scale_(scale), bitmap_(850 * scale, 1100 * scale) {
    // A page never lies exactly straight in the scanner: a small shift of its own.
    std::uniform_int_distribution<int> shift(-2, 2);
    dx_ = shift(random);
    dy_ = shift(random);
  }

  Bitmap& Pixels() { return bitmap_; }

  // A filled rectangle in form units (one unit is a pixel at scale 1).
  void Fill(int x1, int y1, int x2, int y2, Ink ink) {
    for (int y = (y1 + dy_) * scale_; y < (y2 + dy_) * scale_; ++y) {
      for (int x = (x1 + dx_) * scale_; x < (x2 + dx_) * scale_; ++x) Dot(x, y, ink);
    }
  }
  // The outline of a box, two units wide.
  void Box(int x1, int y1, int x2, int y2) {
    Fill(x1, y1, x2, y1 + 2, kPrint);
    Fill(x1, y2 - 2, x2, y2, kPrint);
    Fill(x1, y1, x1 + 2, y2, kPrint);
    Fill(x2 - 2, y1, x2, y2, kPrint);
  }
  // A pen stroke from one point to another, in form units.
  void Stroke(double x1, double y1, double x2, double y2, Ink ink) {
    const int steps = static_cast<int>(std::hypot(x2 - x1, y2 - y1) * scale_) + 1;
    for (int i = 0; i <= steps; ++i) {
      const double x = (x1 + (x2 - x1) * i / steps + dx_) * scale_;
      const double y = (y1 + (y2 - y1) * i / steps + dy_) * scale_;
      for (int oy = 0; oy < 2 * scale_; ++oy) {
        for (int ox = 0; ox < 2 * scale_; ++ox)
          Dot(static_cast<int>(x) + ox, static_cast<int>(y) + oy, ink);
      }
    }
  }
  // A digit as a seven-segment figure of the given height, its top-left corner at x, y.
  void Digit(int digit, double x, double y, double height, Ink ink) {
    static constexpr std::uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                   0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    const double w = height / 2, h = height / 2;
    const double lines[7][4] = {{0, 0, w, 0},         {w, 0, w, h},     {w, h, w, 2 * h},
                                {0, 2 * h, w, 2 * h}, {0, h, 0, 2 * h}, {0, 0, 0, h},
                                {0, h, w, h}};
    for (int s = 0; s < 7; ++s) {
      if (kSegments[digit] & (1 << s)) {
        Stroke(x + lines[s][0], y + lines[s][1], x + lines[s][2], y + lines[s][3], ink);
      }
    }
  }
  // Handwriting-like loops along a line from x1 to x2 at height y.
  void Scribble(double x1, double x2, double y, std::mt19937& random) {
    std::uniform_real_distribution<double> wobble(-1, 1);
    double px = x1, py = y;
    for (double t = 0; px < x2; t += 0.35) {
      const double nx = px + 3 + 2 * wobble(random);
      const double ny = y + 9 * std::sin(t * 2.3) + 3 * wobble(random);
      Stroke(px, py, nx, ny, kPen);
      px = nx;
      py = ny;
    }
  }
  // Paper grain and scanner noise.
  void Grain(std::mt19937& random) {
    std::uniform_int_distribution<int> noise(-6, 0);
    for (int y = 0; y < bitmap_.Height(); ++y) {
      std::uint8_t* row = bitmap_.Row(y);
      for (int i = 0; i < 3 * bitmap_.Width(); ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + noise(random));
    }
  }

 private:
  void Dot(int x, int y, Ink ink) {
    if (x < 0 || y < 0 || x >= bitmap_.Width() || y >= bitmap_.Height()) return;
    std::uint8_t* pixel = bitmap_.Row(y) + 3 * x;
    pixel[0] = ink.blue;
    pixel[1] = ink.green;
    pixel[2] = ink.red;
  }

  int scale_;
  Bitmap bitmap_;
  int dx_ = 0;
  int dy_ = 0;
};

// One filled-in form: its serial number, a date, ticked boxes, remarks and a signature.
void DrawForm(Page& page, int serial, std::mt19937& random) {
  page.Fill(40, 40, 810, 110, kBand);
  page.Box(60, 160, 421, 241);                                                  // serial number
  page.Box(460, 160, 791, 241);                                                 // date
  for (int i = 0; i < 5; ++i) page.Box(60 + 150 * i, 300, 121 + 150 * i, 361);  // choices
  page.Box(60, 440, 791, 761);                                                  // remarks
  for (int y = 520; y < 761; y += 80) page.Fill(70, y, 781, y + 1, kPrint);
  page.Box(460, 840, 791, 981);  // signature

  for (int i = 0, n = serial; i < 6; ++i, n /= 10) page.Digit(n % 10, 360 - 52 * i, 178, 44, kPen);
  std::uniform_int_distribution<int> day(1, 28), month(1, 12), tick(0, 1), lines(1, 3);
  const int date[4] = {day(random) / 10, day(random) % 10, month(random) / 10, month(random) % 10};
  for (int i = 0; i < 4; ++i) page.Digit(date[i], 490 + 60 * i + (i >= 2 ? 40 : 0), 178, 44, kPen);
  for (int i = 0; i < 5; ++i) {
    if (tick(random) == 0) continue;
    const double x = 70 + 150 * i, y = 310;
    page.Stroke(x, y, x + 40, y + 40, kPen);
    page.Stroke(x + 40, y, x, y + 40, kPen);
  }
  const int remark_lines = lines(random);
  for (int i = 0; i < remark_lines; ++i) page.Scribble(80, 760 - 110.0 * i, 495 + 80 * i, random);
  page.Scribble(490, 740, 920, random);
  page.Grain(random);
}

int Number(const char* text, int low, int high) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < low || value > high) {
    std::fprintf(stderr, "not a number from %d to %d: %s\n", low, high, text);
    std::exit(2);
  }
  return static_cast<int>(value);
}

void MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(1);
  }
}

constexpr char kUsage[] = "usage: orvandel-make-forms OUTPUT [FOLDERS [PAGES [SCALE]]]\n";
constexpr char kHelp[] =
    "Draws filled-in copies of one paper form, as a scanner would deliver them: the folders\n"
    "OUTPUT/batch-1 … batch-FOLDERS (default 2), each with PAGES pages (default 3)\n"
    "form-0001.jpg, form-0002.jpg, …, every third page a BMP. SCALE (1 to 4, default 1)\n"
    "enlarges the page from 850 x 1100 pixels. The same arguments always give the same\n"
    "files. The fields sit where examples/regions.csv expects them.\n";

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("%s\n%s", kUsage, kHelp);
    return 0;
  }
  // An option is never taken for a folder to make.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "unknown option: %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  const std::string output = argv[1];
  const int folders = argc > 2 ? Number(argv[2], 1, 1000) : 2;
  const int pages = argc > 3 ? Number(argv[3], 1, 10000) : 3;
  const int scale = argc > 4 ? Number(argv[4], 1, 4) : 1;
  MakeFolder(output);
  try {
    for (int folder = 1; folder <= folders; ++folder) {
      const std::string path = output + "/batch-" + std::to_string(folder);
      MakeFolder(path);
      for (int number = 1; number <= pages; ++number) {
        const int serial = folder * 10000 + number;
        std::mt19937 random(serial);
        Page page(scale, random);
        DrawForm(page, serial, random);
        char name[32];
        const bool bmp = number % 3 == 0;
        std::snprintf(name, sizeof name, "/form-%04d.%s", number, bmp ? "bmp" : "jpg");
        const std::string bytes =
            bmp ? std::string(page.Pixels().BmpFile()) : orvandel::EncodeJpeg(page.Pixels());
        orvandel::WriteWholeFile(path + name, bytes);
      }
    }
  } catch (const std::exception& failure) {
    const auto* ours = dynamic_cast<const orvandel::Exception*>(&failure);
    std::fprintf(stderr, "%s\n", failure.what());
    if (ours != nullptr && !ours->Cause().empty()) {
      std::fprintf(stderr, "%s\n", ours->Cause().c_str());
    }
    return 1;
  }
  return 0;
}

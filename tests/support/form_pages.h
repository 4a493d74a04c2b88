#pragma once

// Synthetic scanned forms: a printed layout drawn from a seed (ruled lines, boxes, label text,
// check boxes, a table), handwriting-like fillings that differ on every page, and the scanner's
// doings: a known shift, turn and scale, noise, and JPEG compression at a chosen quality.

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "align/affine.h"
#include "align/similarity.h"

namespace orvandel::forms {

/// Blue, green, red bytes a pixel, rows top first.
struct Page {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgr;

  Page(int w, int h, std::uint8_t gray = 255)
      : width(w), height(h), bgr(3 * static_cast<std::size_t>(w) * h, gray) {}
  std::uint8_t* At(int x, int y) { return bgr.data() + 3 * (static_cast<std::size_t>(y) * width + x); }
  const std::uint8_t* At(int x, int y) const {
    return bgr.data() + 3 * (static_cast<std::size_t>(y) * width + x);
  }
};

struct Colour {
  std::uint8_t b, g, r;
};
inline constexpr Colour kPrint{30, 30, 30};
inline constexpr Colour kPen{150, 60, 25};

inline void FillRect(Page& page, double x0, double y0, double x1, double y1, Colour c) {
  const int xa = std::max(0, static_cast<int>(std::lround(x0)));
  const int xb = std::min(page.width, static_cast<int>(std::lround(x1)));
  const int ya = std::max(0, static_cast<int>(std::lround(y0)));
  const int yb = std::min(page.height, static_cast<int>(std::lround(y1)));
  for (int y = ya; y < yb; ++y) {
    for (int x = xa; x < xb; ++x) {
      std::uint8_t* p = page.At(x, y);
      p[0] = c.b, p[1] = c.g, p[2] = c.r;
    }
  }
}

// A stroke of the given width from (x0, y0) to (x1, y1), stamped as squares along it.
inline void Stroke(Page& page, double x0, double y0, double x1, double y1, double width,
                   Colour c) {
  const int steps = std::max(1, static_cast<int>(2 * std::hypot(x1 - x0, y1 - y0)));
  for (int i = 0; i <= steps; ++i) {
    const double x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
    FillRect(page, x - width / 2, y - width / 2, x + width / 2, y + width / 2, c);
  }
}

inline void Frame(Page& page, double x0, double y0, double x1, double y1, double t) {
  FillRect(page, x0, y0, x1, y0 + t, kPrint);
  FillRect(page, x0, y1 - t, x1, y1, kPrint);
  FillRect(page, x0, y0, x0 + t, y1, kPrint);
  FillRect(page, x1 - t, y0, x1, y1, kPrint);
}

// A word of printed glyphs, each a few strokes between points of a small lattice; returns
// its right end.
inline double Word(Page& page, double x, double y, double size, int letters, std::mt19937& random) {
  std::uniform_int_distribution<int> lattice(0, 2);
  const double w = 0.6 * size, t = std::max(1.5, size / 9);
  for (int k = 0; k < letters; ++k) {
    const int strokes = 2 + static_cast<int>(random() % 3);
    for (int s = 0; s < strokes; ++s) {
      const double ax = x + w * lattice(random) / 2, ay = y + size * lattice(random) / 2;
      const double bx = x + w * lattice(random) / 2, by = y + size * lattice(random) / 2;
      Stroke(page, ax, ay, bx, by, t, kPrint);
    }
    x += w * 1.35;
  }
  return x;
}

// A line of label text from x to at most x_end.
inline void Label(Page& page, double x, double y, double x_end, double size, std::mt19937& random) {
  while (x < x_end - 4 * size) {
    x = Word(page, x, y, size, 2 + static_cast<int>(random() % 6), random) + 0.6 * size;
  }
}

/// A field of the layout: where a person writes.
struct Field {
  double x0, y0, x1, y1;
};

/// Draws the printed form `form_seed` on a white page of width × height pixels (laid out for
/// A4 proportions, any resolution); returns its fields.
inline std::vector<Field> DrawLayout(Page& page, unsigned form_seed) {
  std::mt19937 random(form_seed);
  std::uniform_real_distribution<double> unit(0, 1);
  const double u = page.width / 2480.0;  // one pixel at 300 dpi
  const double t = std::max(2.0, 3 * u);
  std::vector<Field> fields;
  const double left = (150 + 100 * unit(random)) * u, right = page.width - (150 + 100 * unit(random)) * u;
  double y = (120 + 80 * unit(random)) * u;
  // Title, centred, and a line of instructions.
  const double title = (40 + 20 * unit(random)) * u;
  Word(page, page.width / 2 - 8 * title, y, title, 8 + static_cast<int>(random() % 5), random);
  y += 2 * title;
  Label(page, left, y, right, 18 * u, random);
  y += 60 * u;
  while (y < page.height - 400 * u) {
    const int kind = static_cast<int>(random() % 4);
    const double label = (20 + 8 * unit(random)) * u;
    if (kind == 0) {  // Boxes side by side with their labels above.
      const int boxes = 1 + static_cast<int>(random() % 3);
      const double h = (90 + 120 * unit(random)) * u, gap = 40 * u;
      const double w = (right - left - gap * (boxes - 1)) / boxes;
      for (int b = 0; b < boxes; ++b) {
        const double x = left + b * (w + gap);
        Label(page, x, y, x + w * (0.4 + 0.5 * unit(random)), label, random);
        Frame(page, x, y + 1.6 * label, x + w, y + 1.6 * label + h, t);
        fields.push_back({x, y + 1.6 * label, x + w, y + 1.6 * label + h});
      }
      y += 1.6 * label + h + 50 * u;
    } else if (kind == 1) {  // Ruled lines, each after a label.
      const int lines = 1 + static_cast<int>(random() % 3);
      for (int l = 0; l < lines; ++l) {
        const double x = left + (200 + 300 * unit(random)) * u;
        Label(page, left, y, x - 20 * u, label, random);
        FillRect(page, x, y + 1.3 * label, right, y + 1.3 * label + t, kPrint);
        fields.push_back({x, y - 1.5 * label, right, y + 1.3 * label});
        y += 3.5 * label;
      }
      y += 30 * u;
    } else if (kind == 2) {  // Check boxes with labels.
      const int boxes = 3 + static_cast<int>(random() % 4);
      const double side = 36 * u, step = (right - left) / boxes;
      for (int b = 0; b < boxes; ++b) {
        const double x = left + b * step;
        Frame(page, x, y, x + side, y + side, t);
        Label(page, x + side + 15 * u, y + 4 * u, x + step - 20 * u, 0.8 * label, random);
        if (unit(random) < 0.5) fields.push_back({x, y, x + side, y + side});
      }
      y += side + 60 * u;
    } else {  // A table.
      const int rows = 2 + static_cast<int>(random() % 4), columns = 2 + static_cast<int>(random() % 4);
      const double h = (55 + 25 * unit(random)) * u;
      for (int r = 0; r <= rows; ++r) FillRect(page, left, y + r * h, right, y + r * h + t, kPrint);
      for (int c = 0; c <= columns; ++c) {
        const double x = left + (right - left - t) * c / columns;
        FillRect(page, x, y, x + t, y + rows * h + t, kPrint);
      }
      for (int c = 0; c < columns; ++c) {
        const double x = left + (right - left) * c / columns;
        Label(page, x + 15 * u, y + 15 * u, x + (right - left) / columns - 15 * u, 0.8 * label, random);
        for (int r = 1; r < rows; ++r) {
          fields.push_back({x, y + r * h, x + (right - left) / columns, y + (r + 1) * h});
        }
      }
      y += rows * h + 70 * u;
    }
  }
  return fields;
}

/// Handwriting-like scribbles in most fields, different for every `fill_seed`.
inline void FillIn(Page& page, const std::vector<Field>& fields, unsigned fill_seed) {
  std::mt19937 random(fill_seed);
  std::uniform_real_distribution<double> unit(0, 1);
  const double u = page.width / 2480.0;
  for (const Field& f : fields) {
    if (unit(random) < 0.25) continue;
    const double h = f.y1 - f.y0;
    double x = f.x0 + 10 * u + 30 * u * unit(random);
    double y = f.y0 + h * (0.3 + 0.4 * unit(random));
    const double x_end = f.x0 + (f.x1 - f.x0) * (0.3 + 0.65 * unit(random));
    double heading = 0;
    const double width = std::max(1.5, (2 + 2 * unit(random)) * u);
    while (x < x_end) {
      heading += (unit(random) - 0.5) * 1.6;
      heading = std::clamp(heading, -1.3, 1.3);
      const double step = 6 * u;
      const double nx = x + step * std::abs(std::cos(heading)) + u;
      const double ny = std::clamp(y + step * std::sin(heading) * 2, f.y0 + 0.15 * h, f.y1 - 0.15 * h);
      Stroke(page, x, y, nx, ny, width, kPen);
      x = nx, y = ny;
    }
  }
}

/// Softens every edge a little, as a scanner's optics do (3 × 3 mean).
inline void Soften(Page& page) {
  const Page source = page;
  for (int y = 1; y + 1 < page.height; ++y) {
    for (int x = 1; x + 1 < page.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) sum += source.At(x + dx, y + dy)[c];
        }
        page.At(x, y)[c] = static_cast<std::uint8_t>((sum + 4) / 9);
      }
    }
  }
}

/// A `width` × `height` page of form `form_seed` filled in by `fill_seed`, softened as scanned.
inline Page FilledForm(unsigned form_seed, unsigned fill_seed, int width, int height) {
  Page page(width, height);
  FillIn(page, DrawLayout(page, form_seed), fill_seed);
  Soften(page);
  return page;
}

/// The page a scanner gives of `form` placed by `to_page` (form pixel coordinates → page's):
/// bilinear, white beyond the form.
inline Page Place(const Page& form, const Affine& to_page, int width, int height) {
  Page page(width, height);
  const Affine back = to_page.Inverse();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Point p = back.Apply({static_cast<double>(x), static_cast<double>(y)});
      const double fx0 = std::floor(p.x), fy0 = std::floor(p.y);
      const int x0 = static_cast<int>(fx0), y0 = static_cast<int>(fy0);
      const double fx = p.x - fx0, fy = p.y - fy0;
      for (int c = 0; c < 3; ++c) {
        auto at = [&](int px, int py) {
          return px < 0 || py < 0 || px >= form.width || py >= form.height ? 255.0
                                                                           : form.At(px, py)[c];
        };
        const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
        const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
        page.At(x, y)[c] = static_cast<std::uint8_t>(top + (bottom - top) * fy + 0.5);
      }
    }
  }
  return page;
}

/// Noise of about `sigma` gray levels on every channel (a sum of four uniform values, close to
/// Gaussian and cheap enough for whole pages).
inline void AddNoise(Page& page, double sigma, unsigned seed) {
  if (sigma <= 0) return;
  std::uint32_t state = seed * 2654435761u + 1;
  // Four bytes of a xorshift value: their sum has mean 510 and deviation about 147.8.
  const double scale = sigma / 147.8;
  for (std::uint8_t& value : page.bgr) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    const int sum = static_cast<int>((state & 255) + (state >> 8 & 255) + (state >> 16 & 255) + (state >> 24));
    value = static_cast<std::uint8_t>(std::clamp(value + (sum - 510) * scale + 0.5, 0.0, 255.0));
  }
}

/// The page as a baseline JFIF file of `quality`.
inline std::string Jpeg(const Page& page, int quality) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = page.width;
  info.image_height = page.height;
  info.input_components = 3;
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(page.At(0, static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

/// The transform of a page scanned at `scale` times the form's resolution, turned by
/// `degrees` about its centre and shifted by (dx, dy), for a form of form_width × form_height
/// on a page of page_width × page_height.
inline Similarity ScanTransform(int form_width, int form_height, int page_width, int page_height,
                                double dx, double dy, double degrees, double scale) {
  return Similarity::Shift((page_width - 1) / 2.0 + dx, (page_height - 1) / 2.0 + dy) *
         Similarity::Rotation(degrees, {0, 0}) * Similarity::Scaling(scale) *
         Similarity::Shift(-(form_width - 1) / 2.0, -(form_height - 1) / 2.0);
}

}  // namespace orvandel::forms

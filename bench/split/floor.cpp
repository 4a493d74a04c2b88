// The benchmarks' floor: the work a run cannot avoid, without any of its file input and output.
// Every page under TREE is read into memory first (not timed); then N threads take the pages in
// turn and, for each, decode whole rows from the top down to the last row the regions need
// with the engine's own readers and window (leaving out what they leave out of the rows no
// region needs), copy the regions out, and encode each region as the engine's output would
// be: a JPEG through the one encoder (kept per thread, as the engine keeps one per region), or
// the bytes of a BMP file. Nothing is written.
//
//   bench_floor REGIONS.csv TREE [--jobs N[,N...]] [--reps R]
//
// Each thread count N (default: one thread per core) is timed R times (default 1); one line
// each, its best first.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/usable_cpus.h"
#include "imaging/bitmap.h"
#include "imaging/bmp_reader.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/jpeg_writer.h"
#include "imaging/picture.h"
#include "regions/coordinate_file.h"
#include "regions/region_list.h"
#include "regions/region_table.h"
#include "split/output_name.h"

namespace {

using orvandel::Bitmap;
using orvandel::Region;

// One source page held in memory: a JPEG file's bytes, or a BMP file read by the bitmap reader
// (which keeps the bytes and decodes rows when drawn).
struct Page {
  std::string jpeg_bytes;
  std::unique_ptr<orvandel::Picture> bitmap_picture;
  int width = 0;
  int height = 0;
  bool IsBitmap() const { return bitmap_picture != nullptr; }
};

// A region and the part of it inside the page, in page coordinates.
struct Cut {
  Region region;
  int x_begin = 0, x_end = 0, y_begin = 0, y_end = 0;
};

// Copies each decoded row into every region that covers it, as the engine's cutter does.
class RegionFiller : public orvandel::RowSink {
 public:
  RegionFiller(const std::vector<Cut>& cuts, std::vector<Bitmap>& bitmaps)
      : cuts_(cuts), bitmaps_(bitmaps) {}

  // The rows between the regions, as those above them, the engine leaves out as well.
  int NextNeededRow(int y) const override {
    int needed = INT_MAX;
    for (const Cut& cut : cuts_) {
      if (cut.x_begin < cut.x_end && cut.y_begin < cut.y_end && y < cut.y_end) {
        needed = std::min(needed, std::max(y, cut.y_begin));
      }
    }
    return needed;
  }

  void Row(int y, const std::uint8_t* bgr) override {
    for (std::size_t i = 0; i < cuts_.size(); ++i) {
      const Cut& cut = cuts_[i];
      if (y < cut.y_begin || y >= cut.y_end || cut.x_begin >= cut.x_end) continue;
      std::memcpy(bitmaps_[i].Row(y - cut.region.Y1) +
                      3 * static_cast<std::size_t>(cut.x_begin - cut.region.X1),
                  bgr + 3 * static_cast<std::size_t>(cut.x_begin),
                  3 * static_cast<std::size_t>(cut.x_end - cut.x_begin));
    }
  }

 private:
  const std::vector<Cut>& cuts_;
  std::vector<Bitmap>& bitmaps_;
};

bool IsImageName(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".jpg" || extension == ".jpeg" || extension == ".bmp";
}

std::vector<Page> LoadPages(const std::string& tree) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
    if (entry.is_regular_file() && IsImageName(entry.path()))
      paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Page> pages(paths.size());
  orvandel::JpegDecoder header_reader;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    Page& page = pages[i];
    std::string bytes = orvandel::ReadWholeFile(paths[i]);
    if (orvandel::OutputKindOf(paths[i]) == orvandel::OutputKind::kBmp) {
      page.bitmap_picture = orvandel::ReadPicture(
          orvandel::PictureReader::kBmp, std::make_unique<orvandel::MemoryBytes>(std::move(bytes)));
      page.width = page.bitmap_picture->Width();
      page.height = page.bitmap_picture->Height();
    } else {
      const orvandel::JpegHeader header = header_reader.ReadHeader(bytes);
      page.width = header.width;
      page.height = header.height;
      page.jpeg_bytes = std::move(bytes);
    }
  }
  return pages;
}

// One thread's share: pages taken in turn from `next`. Region bitmaps are made once per
// thread; a page whose size differs from the last one's gets them white again.
class Worker {
 public:
  explicit Worker(const std::vector<Region>& regions) : regions_(regions) {
    for (const Region& region : regions) {
      bitmaps_.emplace_back(std::max(region.X2 - region.X1, 0), std::max(region.Y2 - region.Y1, 0));
    }
  }

  void Run(const std::vector<Page>& pages, std::atomic<std::size_t>& next) {
    for (std::size_t i = next++; i < pages.size(); i = next++) CutPage(pages[i]);
  }

  std::uint64_t OutputBytes() const { return output_bytes_; }
  std::uint64_t OutputFiles() const { return output_files_; }

 private:
  void CutPage(const Page& page) {
    if (page.width != width_ || page.height != height_) {
      width_ = page.width;
      height_ = page.height;
      cuts_.clear();
      for (std::size_t i = 0; i < regions_.size(); ++i) {
        const Region& region = regions_[i];
        cuts_.push_back({region, std::max(region.X1, 0), std::min(region.X2, width_),
                         std::max(region.Y1, 0), std::min(region.Y2, height_)});
        Bitmap& bitmap = bitmaps_[i];
        for (int y = 0; y < bitmap.Height(); ++y) {
          std::memset(bitmap.Row(y), 0xFF, 3 * static_cast<std::size_t>(bitmap.Width()));
        }
      }
    }

    // The smallest window that holds every region's part inside the page.
    orvandel::PictureWindow window{INT_MAX, 0, INT_MAX, 0};
    for (const Cut& cut : cuts_) {
      if (cut.x_begin >= cut.x_end || cut.y_begin >= cut.y_end) continue;
      window.row_begin = std::min(window.row_begin, cut.y_begin);
      window.row_end = std::max(window.row_end, cut.y_end);
      window.col_begin = std::min(window.col_begin, cut.x_begin);
      window.col_end = std::max(window.col_end, cut.x_end);
    }
    if (window.row_end > 0) {
      RegionFiller filler(cuts_, bitmaps_);
      if (page.IsBitmap()) {
        page.bitmap_picture->DrawWindow(window, filler);
      } else {
        decoder_.DrawWindow(page.jpeg_bytes, window, filler);
      }
    }

    for (Bitmap& bitmap : bitmaps_) {
      output_bytes_ += page.IsBitmap() ? bitmap.BmpFile().size() : Encode(bitmap);
      ++output_files_;
    }
  }

  // Encodes as EncodeJpeg does, through one encoder kept by the thread, as the engine keeps
  // one per region; returns the JPEG's size.
  std::size_t Encode(const Bitmap& bitmap) {
    if (bitmap.Empty()) return 0;
    encoder_.Start(bitmap.Width(), bitmap.Height());
    for (int y = 0; y < bitmap.Height(); ++y) encoder_.WriteRow(bitmap.Row(y));
    encoder_.Finish(jpeg_);
    return jpeg_.size();
  }

  const std::vector<Region>& regions_;
  std::vector<Bitmap> bitmaps_;
  std::vector<Cut> cuts_;
  int width_ = -1;
  int height_ = -1;
  orvandel::JpegDecoder decoder_;
  orvandel::JpegWriter encoder_;
  std::string jpeg_;
  std::uint64_t output_bytes_ = 0;
  std::uint64_t output_files_ = 0;
};

int Usage() {
  std::cerr << "usage: bench_floor REGIONS.csv TREE [--jobs N[,N...]] [--reps R]\n";
  return 2;
}

// Cuts every page with `jobs` threads; returns the seconds taken and adds up what was made.
double TimedRun(const std::vector<Region>& regions, const std::vector<Page>& pages, int jobs,
                std::uint64_t& files, std::uint64_t& bytes) {
  std::vector<std::unique_ptr<Worker>> workers;
  for (int j = 0; j < jobs; ++j) workers.push_back(std::make_unique<Worker>(regions));
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (const auto& worker_pointer : workers) {
    threads.emplace_back([&worker = *worker_pointer, &pages, &next, &failure, &failure_lock] {
      try {
        worker.Run(pages, next);
      } catch (...) {
        // Ends the other workers' share too: they find no page left.
        next = pages.size();
        const std::lock_guard<std::mutex> lock(failure_lock);
        if (!failure) failure = std::current_exception();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  if (failure) std::rethrow_exception(failure);

  files = 0;
  bytes = 0;
  for (const auto& worker : workers) {
    files += worker->OutputFiles();
    bytes += worker->OutputBytes();
  }
  return seconds.count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) return Usage();
  std::vector<int> job_counts;
  int reps = 1;
  for (int i = 3; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--jobs") {
      std::string list = argv[i + 1];
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const int jobs = std::atoi(list.substr(at, comma - at).c_str());
        if (jobs < 1) return Usage();
        job_counts.push_back(jobs);
        at = comma + 1;
      }
    } else if (option == "--reps") {
      reps = std::atoi(argv[i + 1]);
      if (reps < 1) return Usage();
    } else {
      return Usage();
    }
  }
  if (job_counts.empty()) {
    job_counts.push_back(orvandel::UsableCpus());
  }
  try {
    orvandel::RegionTable table;
    orvandel::LoadCoordinateText(table, orvandel::ReadWholeFile(argv[1]),
                                 [](const std::string& message) { std::cerr << message << '\n'; });
    const orvandel::RegionList list = orvandel::ReadRegions(table);
    list.ThrowStop();
    const std::vector<Region>& regions = list.regions;

    const std::vector<Page> pages = LoadPages(argv[2]);

    // One line per thread count: its best time, pages, threads, what was made.
    for (const int jobs : job_counts) {
      double best = 0;
      std::uint64_t files = 0;
      std::uint64_t bytes = 0;
      for (int r = 0; r < reps; ++r) {
        const double seconds = TimedRun(regions, pages, jobs, files, bytes);
        if (r == 0 || seconds < best) best = seconds;
      }
      std::printf("%.3f s: %zu pages, %d threads, best of %d, %llu outputs of %.1f MB in memory\n",
                  best, pages.size(), jobs, reps, static_cast<unsigned long long>(files),
                  static_cast<double>(bytes) / 1e6);
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  return 0;
}

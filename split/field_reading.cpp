/*
 * Decides whether each field of a form page holds ink and what its barcode says. A plan is built
 * first and, when there is a reference page, turns that page's print into one mask per region. A
 * meter is then started for one field, fed its rows as colour or packed bits, and finished to give
 * a reading. Start must come before any row because it sets the mask lookup, margins and counters
 * that the row methods use, and Finish divides the ink counted by the pixels that could have
 * counted.
 */
#include "split/field_reading.h"

#include <algorithm>

#include "base/exceptions.h"
#include "imaging/picture.h"
#include "regions/region_list.h"

namespace orvandel {
namespace {

// The gray level of a blue, green, red pixel, in 8-bit fixed point.
inline int Gray(const std::uint8_t* bgr) { return (29 * bgr[0] + 150 * bgr[1] + 77 * bgr[2]) >> 8; }

// The area of a region as pixels, 0 without area.
std::size_t Area(const Region& region) {
  // The 0 for a region without area gives it an empty mask, which the later steps take as the sign
  // to skip it.
  return region.HasArea() ? static_cast<std::size_t>(region.Width() * region.Height()) : 0;
}

// Collects the reference page's ink in every region as the page's rows are drawn.
class ReferenceInkSink final : public RowSink {
 public:
  ReferenceInkSink(const std::vector<Region>& regions, std::vector<std::vector<std::uint8_t>>& masks,
                   int page_width)
      : regions_(regions), masks_(masks), page_width_(page_width) {}

  // Only columns on both the page and the region are written, so mask pixels off the page keep
  // their initial 0 and count as paper. With X1 = -5 the loop starts at x = 0 and writes row[5].
  void Row(int y, const std::uint8_t* bgr) override {
    for (std::size_t i = 0; i < regions_.size(); ++i) {
      const Region& region = regions_[i];
      if (masks_[i].empty() || y < region.Y1 || y >= region.Y2) continue;
      const auto width = static_cast<std::size_t>(region.Width());
      std::uint8_t* row = masks_[i].data() + static_cast<std::size_t>(y - region.Y1) * width;
      for (int x = std::max(region.X1, 0); x < std::min(region.X2, page_width_); ++x) {
        row[x - region.X1] = Gray(bgr + 3 * static_cast<std::size_t>(x)) < kInkLevel ? 1 : 0;
      }
    }
  }

 private:
  const std::vector<Region>& regions_;
  std::vector<std::vector<std::uint8_t>>& masks_;
  int page_width_;
};

// Widens the ink of a width × height mask by `spread` pixels each way (a square), first along
// rows, then along columns.
void Spread(std::vector<std::uint8_t>& mask, int width, int height, int spread) {
  // The widened line is built apart from the mask; writing in place would let ink just added be
  // widened again as the scan moves on.
  std::vector<std::uint8_t> line;
  const auto widen = [&](std::uint8_t* first, int count, std::ptrdiff_t step) {
    line.assign(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
      if (first[i * step] == 0) continue;
      for (int j = std::max(0, i - spread); j <= std::min(count - 1, i + spread); ++j) line[j] = 1;
    }
    for (int i = 0; i < count; ++i) first[i * step] = line[static_cast<std::size_t>(i)];
  };
  // The column pass works on the result of the row pass, which is what makes the shape a square:
  // with a spread of 2, one ink pixel becomes a 5 × 5 block.
  for (int y = 0; y < height; ++y) widen(mask.data() + static_cast<std::ptrdiff_t>(y) * width, width, 1);
  for (int x = 0; x < width; ++x) widen(mask.data() + x, height, width);
}

}  // namespace

int InkedPerMille(FieldKind kind, bool aligned) {
  return aligned && kind == FieldKind::kText ? kAlignedTextInkedPerMille : kInkedPerMille;
}

std::string_view StateOf(FieldKind kind, const FieldReading& reading) {
  const FieldKindInfo& info = KindOf(kind);
  return reading.inked ? info.inked_state : info.empty_state;
}

FieldPlan::FieldPlan(std::vector<FormField> fields, const std::vector<Region>& regions,
                     const std::string& reference_path)
    : fields_(std::move(fields)), aligned_(!reference_path.empty()) {
  // Fits the fields to the regions, so that one index serves both: extra fields are dropped and
  // missing ones are default-made.
  fields_.resize(regions.size());
  // Without a reference the mask, paper and region vectors stay empty, so their accessors may be
  // called only when Aligned() is true.
  if (!aligned_) return;
  reference_regions_ = regions;
  reference_ink_.resize(regions.size());
  for (std::size_t i = 0; i < regions.size(); ++i) reference_ink_[i].assign(Area(regions[i]), 0);
  std::unique_ptr<Picture> reference = LoadPicture(reference_path);
  ReferenceInkSink sink(regions, reference_ink_, reference->Width());
  reference->Draw(reference->Height(), sink);
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (reference_ink_[i].empty()) {
      // A placeholder that keeps the paper counts in step with the region indexes.
      reference_paper_.push_back(0);
      continue;
    }
    Spread(reference_ink_[i], static_cast<int>(regions[i].Width()),
           static_cast<int>(regions[i].Height()), kReferenceSpread);
    // Counted after the spreading, so the pixels around the print are left out of the total as
    // well as out of the ink.
    reference_paper_.push_back(std::count(reference_ink_[i].begin(), reference_ink_[i].end(), 0));
  }
}

bool FieldPlan::ReadsBarcodes() const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [](const FormField& field) { return field.kind == FieldKind::kBarcode; });
}

bool FieldPlan::NameBy(std::string_view name) {
  // The first match wins when several barcode fields share the name.
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].kind == FieldKind::kBarcode && fields_[i].name == name) {
      naming_field_ = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

// Resets what the previous field left behind. The plan is kept by pointer, and its mask too, so it
// must stay alive and unchanged until Finish.
void FieldMeter::Start(const FieldPlan& plan, std::size_t index, const Region& placed,
                       const Resolution& resolution) {
  plan_ = &plan;
  index_ = index;
  placed_ = placed;
  resolution_ = resolution;
  width_ = placed.HasArea() ? static_cast<int>(placed.Width()) : 0;
  height_ = placed.HasArea() ? static_cast<int>(placed.Height()) : 0;
  // The quarter limit leaves at least half of a small field to measure: a width of 20 gives a
  // margin of 5 and 10 measured columns.
  margin_x_ = plan.Aligned() ? 0 : std::min(kBorderMargin, width_ / 4);
  margin_y_ = plan.Aligned() ? 0 : std::min(kBorderMargin, height_ / 4);
  mask_ = plan.Aligned() && width_ > 0 ? plan.ReferenceInk(index).data() : nullptr;
  if (mask_ != nullptr) {
    const Region& drawn = plan.ReferenceRegion(index);
    mask_width_ = static_cast<int>(drawn.Width());
    const auto mask_height = static_cast<int>(drawn.Height());
    // Nearest mask pixel of each field pixel, by the centres of both.
    mask_columns_.resize(static_cast<std::size_t>(width_));
    for (int i = 0; i < width_; ++i) {
      // Never reaches mask_width_, since 2i + 1 is below 2 × width_. A field 4 wide over a mask 2
      // wide maps its columns to 0, 0, 1, 1.
      mask_columns_[i] = static_cast<int>((std::int64_t{2 * i + 1} * mask_width_) / (2 * width_));
    }
    mask_rows_.resize(static_cast<std::size_t>(height_));
    for (int i = 0; i < height_; ++i) {
      mask_rows_[i] = static_cast<int>((std::int64_t{2 * i + 1} * mask_height) / (2 * height_));
    }
    // At equal sizes each pixel maps to itself, so the plan's count holds; otherwise mask pixels
    // are repeated or passed over and the paper has to be counted through the mapping.
    if (mask_width_ == width_ && mask_height == height_) {
      paper_ = plan.ReferencePaper(index);
    } else {
      paper_ = 0;
      for (const int row : mask_rows_) {
        const std::uint8_t* mask = mask_ + static_cast<std::size_t>(row) * mask_width_;
        for (const int column : mask_columns_) paper_ += mask[column] == 0 ? 1 : 0;
      }
    }
  }
  ink_ = 0;
  barcode_ = plan.FieldOf(index).kind == FieldKind::kBarcode;
  // Starts all white, so parts of the field that no row covers reach the barcode reader as paper.
  if (barcode_) gray_.assign(static_cast<std::size_t>(width_) * height_, 0xFF);
}

void FieldMeter::Row(int y, int x, const std::uint8_t* bgr, std::size_t count) {
  const auto end = x + static_cast<int>(count);
  if (barcode_) {
    std::uint8_t* gray = gray_.data() + static_cast<std::size_t>(y) * width_;
    // Filled before the margin test below, so a barcode keeps its pixels right up to the field's
    // edge.
    for (int i = x; i < end; ++i) gray[i] = static_cast<std::uint8_t>(Gray(bgr + 3 * (i - x)));
  }
  if (mask_ != nullptr) {
    const std::uint8_t* mask = mask_ + static_cast<std::size_t>(mask_rows_[y]) * mask_width_;
    for (int i = x; i < end; ++i) {
      ink_ += (mask[mask_columns_[i]] == 0 && Gray(bgr + 3 * (i - x)) < kInkLevel) ? 1 : 0;
    }
    return;
  }
  if (y < margin_y_ || y >= height_ - margin_y_) return;
  for (int i = std::max(x, margin_x_); i < std::min(end, width_ - margin_x_); ++i) {
    ink_ += Gray(bgr + 3 * (i - x)) < kInkLevel ? 1 : 0;
  }
}

void FieldMeter::BitRow(int y, int x, const std::uint8_t* bits, std::size_t bit,
                        std::size_t count) {
  const auto black = [&](int i) {
    // Bits run from the highest of each byte down: with bit = 3 and i - x = 6, `at` is 9, the
    // second-highest bit of the second byte.
    const std::size_t at = bit + static_cast<std::size_t>(i - x);
    return ((bits[at >> 3] >> (7 - (at & 7))) & 1) != 0;
  };
  const auto end = x + static_cast<int>(count);
  if (barcode_) {
    std::uint8_t* gray = gray_.data() + static_cast<std::size_t>(y) * width_;
    for (int i = x; i < end; ++i) gray[i] = black(i) ? 0x00 : 0xFF;
  }
  if (mask_ != nullptr) {
    const std::uint8_t* mask = mask_ + static_cast<std::size_t>(mask_rows_[y]) * mask_width_;
    for (int i = x; i < end; ++i) ink_ += (mask[mask_columns_[i]] == 0 && black(i)) ? 1 : 0;
    return;
  }
  if (y < margin_y_ || y >= height_ - margin_y_) return;
  for (int i = std::max(x, margin_x_); i < std::min(end, width_ - margin_x_); ++i) {
    ink_ += black(i) ? 1 : 0;
  }
}

FieldReading FieldMeter::Finish() {
  FieldReading reading;
  reading.region = static_cast<int>(index_) + 1;
  reading.placed = placed_;
  // Pixels no row delivered are still in this total, so a field partly off the page gets a lower
  // share.
  const std::int64_t measured =
      mask_ != nullptr ? paper_
                       : std::int64_t{width_ - 2 * margin_x_} * (height_ - 2 * margin_y_);
  // Rounding down matters at the threshold: an unaligned 100 × 40 field measures 88 × 28 = 2464
  // pixels, so 20 ink pixels give 8 per mille and 19 give 7.
  reading.ink = measured > 0 ? static_cast<int>(ink_ * 1000 / measured) : 0;
  if (!barcode_) {
    reading.inked = reading.ink >= InkedPerMille(plan_->FieldOf(index_).kind, plan_->Aligned());
    return reading;
  }
  // For a barcode field the ink share is reported but does not decide `inked`; only a successful
  // decoding does.
  const BarcodeRead read =
      barcode_reader_.Read({gray_.data(), width_, height_, width_}, resolution_);
  reading.inked = read.found;
  reading.value = read.text;
  reading.unread = read.reason;
  return reading;
}

std::unique_ptr<FieldPlan> LoadFieldPlan(const std::string& regions_path,
                                         const RegionTable& regions,
                                         const std::string& reference_path,
                                         const std::string& name_by) {
  const RegionList list = ReadRegions(regions);
  auto plan = std::make_unique<FieldPlan>(LoadFieldFile(regions_path, regions.RegionCount()),
                                          list.regions, reference_path);
  // An unknown name throws here rather than returning a plan whose NamingField() is still -1,
  // which would read as naming by the source.
  if (!name_by.empty() && !plan->NameBy(name_by)) {
    throw NoNamingField(name_by, FieldFilePathOf(regions_path));
  }
  return plan;
}

}  // namespace orvandel

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "regions/field_file.h"
#include "regions/region.h"
#include "regions/region_table.h"
#include "split/barcode_reader.h"

namespace orvandel {

// How ink is told from paper, fixed so that a field's state depends on its own pixels alone.
/// A pixel is ink when its gray level (0.299 R + 0.587 G + 0.114 B) is below this: pen and
/// pencil strokes, even light ones, but not paper, scanner noise or an erased mark's smudge.
inline constexpr int kInkLevel = 160;
/// Without alignment, this many pixels along each edge of a field are left out (at most a
/// quarter of its width or height), where the printed box line of a field drawn around its box
/// lies.
inline constexpr int kBorderMargin = 6;
/// With alignment, the reference page's own ink in a field (its print: box lines, labels) is
/// left out, widened by this many pixels each way so that a page that lies a pixel or two off
/// still has its print left out.
inline constexpr int kReferenceSpread = 2;
/// A field whose measured pixels are at least this share ink (per mille) is filled (text) or
/// marked (check).
inline constexpr int kInkedPerMille = 8;
/// With alignment, a text field is filled from this share on: only ink the reference lacks is
/// counted there, so no print can reach it, while a short light stroke in a wide field (a
/// single digit, a tick of a pen) is only a few per mille of it. Without alignment the labels
/// printed inside a field count, which kInkedPerMille stays above.
inline constexpr int kAlignedTextInkedPerMille = 3;

/// The share of ink (per mille) from which a field of `kind` is filled or marked, with or
/// without alignment.
int InkedPerMille(FieldKind kind, bool aligned);

/// What was read of one field of one page: where it was cut, its ink and a barcode's text.
struct FieldReading {
  /// The region's number, from 1.
  int region = 0;
  /// Where the cut lay on the page as cut (after alignment).
  Region placed;
  /// The share of its measured pixels that is ink, in per mille (rounded down).
  int ink = 0;
  /// Text and check fields: ink at least InkedPerMille; barcode fields: the barcode was read.
  bool inked = false;
  /// A barcode field's text.
  std::string value;
  /// Why a barcode field was not read; "" otherwise.
  std::string unread;
  friend bool operator==(const FieldReading&, const FieldReading&) = default;
};

/// The state of a reading of a field of `kind`: blank or filled, unmarked or marked, unread or
/// read (base/kinds.h).
std::string_view StateOf(FieldKind kind, const FieldReading& reading);

/// What a run reads of its fields: each region's field, and with alignment the reference
/// page's own ink in each region (see kReferenceSpread). Made once, then only read, by any
/// number of workers.
class FieldPlan {
 public:
  /// `fields` as many as `regions` (missing ones are unnamed text). `reference_path` "": fields
  /// are measured without their border (kBorderMargin); otherwise the reference page there is
  /// read once and its ink left out. Fails as LoadPicture does.
  FieldPlan(std::vector<FormField> fields, const std::vector<Region>& regions,
            const std::string& reference_path);

  const std::vector<FormField>& Fields() const { return fields_; }
  const FormField& FieldOf(std::size_t index) const { return fields_[index]; }
  bool Aligned() const { return aligned_; }
  /// Whether any field is a barcode.
  bool ReadsBarcodes() const;
  /// Names every output of a page by the value of barcode field `name` (ValueBaseName) instead
  /// of the source's base name; false, changing nothing, when no barcode field has that name.
  bool NameBy(std::string_view name);
  /// The field outputs are named by (NameBy), or -1.
  int NamingField() const { return naming_field_; }
  /// With alignment, region `index`'s mask: width × height bytes, 1 where the reference has ink.
  const std::vector<std::uint8_t>& ReferenceInk(std::size_t index) const {
    return reference_ink_[index];
  }
  /// With alignment, the pixels of region `index` that the reference leaves to measure.
  std::int64_t ReferencePaper(std::size_t index) const { return reference_paper_[index]; }
  /// With alignment, region `index` as drawn on the reference (its mask's width and height).
  const Region& ReferenceRegion(std::size_t index) const { return reference_regions_[index]; }

 private:
  std::vector<FormField> fields_;
  bool aligned_ = false;
  int naming_field_ = -1;
  std::vector<std::vector<std::uint8_t>> reference_ink_;
  std::vector<std::int64_t> reference_paper_;
  std::vector<Region> reference_regions_;
};

/// Measures one field of one page as the cutter hands it the field's rows. Kept from page to
/// page, so that its buffer is allocated once per size.
class FieldMeter {
 public:
  /// Starts field `index` of `plan`, placed at `placed` on a page of `resolution` (the
  /// resolution of the pixels cut, which a barcode's reading needs).
  void Start(const FieldPlan& plan, std::size_t index, const Region& placed,
             const Resolution& resolution);
  /// Pixels x … x + count − 1 of the field's row y (both from the field's top-left), as blue,
  /// green, red bytes; the pixels no row gives are paper.
  void Row(int y, int x, const std::uint8_t* bgr, std::size_t count);
  /// The same from packed bits, a set bit black, starting at bit `bit`.
  void BitRow(int y, int x, const std::uint8_t* bits, std::size_t bit, std::size_t count);
  /// What was read; a barcode field is decoded here.
  FieldReading Finish();

 private:
  const FieldPlan* plan_ = nullptr;
  std::size_t index_ = 0;
  Region placed_;
  int width_ = 0, height_ = 0;
  // Without alignment, the rectangle measured.
  int margin_x_ = 0, margin_y_ = 0;
  const std::uint8_t* mask_ = nullptr;
  // With alignment, the mask's width, and the mask column and row of each of the field's
  // columns and rows: the field is cut at the page's own pixels, which on a page at another
  // resolution than the reference's are not the mask's.
  int mask_width_ = 0;
  std::vector<int> mask_columns_, mask_rows_;
  std::int64_t paper_ = 0;
  std::int64_t ink_ = 0;
  bool barcode_ = false;
  Resolution resolution_;
  // A barcode field's gray pixels.
  std::vector<std::uint8_t> gray_;
  BarcodeReader barcode_reader_;
};

/// The fields a run with an index or --name-by reads: the side file beside REGIONS
/// (LoadFieldFile) and, when aligning, the reference page's ink; outputs named by the barcode
/// field `name_by` ("": by the source). Fails as LoadFieldFile and LoadPicture do, and with "No
/// barcode field is named %s in %s" when no barcode field has that name.
std::unique_ptr<FieldPlan> LoadFieldPlan(const std::string& regions_path,
                                         const RegionTable& regions,
                                         const std::string& reference_path,
                                         const std::string& name_by = "");

}  // namespace orvandel

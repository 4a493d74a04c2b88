/*
 * Checks that a PDF whose pages each hold one image reads as a picture of those pages, and that
 * other PDFs are refused with a stated cause. Some files come from img2pdf; the rest are put
 * together by PdfOf and Stream, where an object's number is its place in the list, so references
 * in the text depend on that order. Open gives a picture standing on its first page, and TurnPage
 * moves it on until IsLastPage holds. Refusals are raised by opening alone, before anything is
 * drawn.
 */
#include "imaging/pdf_page_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "imaging/jpeg_reader.h"
#include "imaging/picture.h"
#include "support/jpeg_tools.h"
#include "support/picture_bytes.h"
#include "support/row_sinks.h"
#include "support/run_program.h"
#include "support/temp_tree.h"
#include "support/test_helpers.h"

namespace orvandel {
namespace {

using jpeg_tools::DetailedImage;
using jpeg_tools::RgbImage;
using testing::TempTree;
using testing::WriteFile;

// Lays the image over white and brings it to 8-bit RGB, so that files of any depth, with or
// without alpha, can be compared with drawn rows.
RgbImage OutsidePixels(const std::string& path) {
  return jpeg_tools::ParsePnm(
      RunTool("convert " + ShellQuote(path) + " -background white -alpha remove -alpha off -depth 8 ppm:-"));
}

// The byte source passes to ReadPdf with the unique_ptr, so a test has only the picture to keep.
std::unique_ptr<Picture> Open(const std::string& bytes) {
  return ReadPdf(std::make_unique<MemoryBytes>(bytes), nullptr);
}

// Scanners' PDFs, as img2pdf writes them from each kind of image: every page gives its image
// as the image's own file reads (a JPEG's exactly as our JPEG reader decodes the file), with
// the resolution the page's size gives it.
TEST(PdfPageReader, PagesOfOneImageReadAsTheirImages) {
  const TempTree folder;
  WriteFile(folder.Path("in.ppm"), jpeg_tools::Ppm(DetailedImage(97, 61)));
  // The density matters as much as the pixels, since img2pdf sizes the page from it: 97 pixels at
  // 150 per inch make a page 46.56 points wide, and 97 / 46.56 * 72 gives the 150 back.
  const auto make = [&](const std::string& name, const std::string& options) {
    RunTool("convert " + ShellQuote(folder.Path("in.ppm")) + " " + options + " -units PixelsPerInch -density 150 " +
            ShellQuote(folder.Path(name)));
    return folder.Path(name);
  };
  // The order is relied on below: page 0 is the bilevel one and page 1 the JPEG.
  const std::vector<std::string> images = {
      make("fax.tif", "-threshold 50% -monochrome -compress group4"),
      make("photo.jpg", "-quality 90"), make("gray.png", "-colorspace gray -type grayscale"),
      make("colour.png", "-type truecolor")};
  std::string command = "img2pdf";
  for (const std::string& image : images) command += " " + ShellQuote(image);
  RunTool(command + " -o " + ShellQuote(folder.Path("scan.pdf")));
  const std::unique_ptr<Picture> picture = Open(ReadText(folder.Path("scan.pdf")));
  for (std::size_t page = 0; page < images.size(); ++page) {
    SCOPED_TRACE(images[page]);
    // The picture already stands on its first page, so the turn comes before each later page and
    // never after the last.
    if (page > 0) picture->TurnPage();
    EXPECT_EQ(picture->IsLastPage(), page + 1 == images.size());
    EXPECT_EQ(picture->Bilevel(), page == 0);
    EXPECT_EQ(picture->Density(), (Resolution{Resolution::Unit::kInch, 150, 150}));
    // JPEG decoders may differ slightly in their results, so the JPEG page is held to this
    // project's reader. The other formats are lossless, and ImageMagick's pixels must match
    // exactly.
    const RgbImage expected = page == 1 ? testing::Draw(*ReadJpeg(ReadText(images[page]))).Rgb()
                                        : OutsidePixels(images[page]);
    EXPECT_TRUE(testing::Draw(*picture).Rgb().rgb == expected.rgb);
  }
}

// A PDF of the given objects (numbered from 1, the first the catalogue) with a cross-reference
// table qpdf has to rebuild, as damaged files need anyway.
std::string PdfOf(const std::vector<std::string>& objects) {
  std::string file = "%PDF-1.4\n";
  // The object at index i gets number i + 1, which is what the references inside the object texts
  // count on.
  for (std::size_t i = 0; i < objects.size(); ++i) {
    file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  // /Size is one more than the highest object number, as object 0 is counted too.
  file += "trailer\n<< /Root 1 0 R /Size " + std::to_string(objects.size() + 1) + " >>\n%%EOF\n";
  return file;
}

// /Length counts the data alone, not the line break before endstream. The data may hold zero
// bytes, since its length comes from the string.
std::string Stream(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// Joins the message and the cause into one text, so a single comparison checks both. A file that
// opens gives "(no error)", which matches no expected refusal.
std::string Refusal(const std::string& pdf) {
  try {
    Open(pdf);
  } catch (const Exception& e) {
    return std::string(e.what()) + " / " + e.Cause();
  }
  return "(no error)";
}

TEST(PdfPageReader, RefusesWhatIsNotOneImage) {
  // The length 4 is given because the first pixel is a zero byte, which would otherwise end the
  // string at once.
  const std::string image = Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                   "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                   std::string("\x00\x40\x80\xFF", 4));
  // These references fix the order for PdfOf: 1 catalogue, 2 page tree, 3 page, 4 content, 5
  // image.
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] /Contents 4 0 R "
      "/Resources << /XObject << /Im0 5 0 R >> >> >>";
  const std::string catalogue = "<< /Type /Catalog /Pages 2 0 R >>";
  const std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  // The sound page first: it reads.
  const std::string drawn = Stream("", "q 144 0 0 144 0 0 cm /Im0 Do Q");
  EXPECT_EQ(Open(PdfOf({catalogue, pages, page, drawn, image}))->Width(), 2);

  // Each case departs from the sound file in one respect, so the cause can be pinned to it. The
  // half page scales the width to 72 of 144 points, and the looping tree has object 2 as its own
  // child.
  const struct {
    const char* name;
    std::vector<std::string> objects;
    const char* cause;
  } cases[] = {
      {"text besides the image",
       {catalogue, pages, page, Stream("", "q 144 0 0 144 0 0 cm /Im0 Do Q BT ET"), image},
       "page 1: the page draws more than one image (operator BT)"},
      {"the image on half the page",
       {catalogue, pages, page, Stream("", "q 72 0 0 144 0 0 cm /Im0 Do Q"), image},
       "page 1: the image does not cover the page upright"},
      {"two images",
       {catalogue, pages, page, Stream("", "q 144 0 0 144 0 0 cm /Im0 Do /Im0 Do Q"), image},
       "page 1: the page draws more than one image"},
      {"JBIG2",
       {catalogue, pages, page, drawn,
        Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
               "/BitsPerComponent 1 /Filter /JBIG2Decode",
               "xx")},
       "page 1: images of filter JBIG2Decode are not read"},
      {"a page tree that loops",
       {catalogue, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"},
       "page 1: the page tree loops"},
      {"no pages", {catalogue, "<< /Type /Pages /Kids [] /Count 0 >>"}, "page 1: the file has no pages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Refusal(PdfOf(c.objects)), std::string("PDF image is not valid / ") + c.cause);
  }
}

// A page tree that claims a million pages costs what its real pages do; its pages come one by
// one.
TEST(PdfPageReader, PagesComeOneByOne) {
  const std::string image = Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                   "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                   std::string("\x80", 1));
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R "
      "/Resources << /XObject << /Im0 5 0 R >> >> >>";
  // The one page object is listed three times and counts as three pages. /Count claims a million,
  // which the loop below would show if page turning followed it.
  const std::string pdf =
      PdfOf({"<< /Type /Catalog /Pages 2 0 R >>",
             "<< /Type /Pages /Kids [3 0 R 3 0 R 3 0 R] /Count 1000000 >>", page,
             Stream("", "72 0 0 72 0 0 cm /Im0 Do"), image});
  const std::unique_ptr<Picture> picture = Open(pdf);
  // Counting starts at 1 for the page already open; two turns then reach the last of three.
  int pages = 1;
  for (; !picture->IsLastPage(); ++pages) picture->TurnPage();
  EXPECT_EQ(pages, 3);
  // One pixel across 72 points, which is one inch, gives a resolution of 1.
  EXPECT_EQ(picture->Density(), (Resolution{Resolution::Unit::kInch, 1, 1}));
}

// Every page of a long file gives its own image, across two branches of the page tree (the
// parser's stream of page content is one for all pages).
TEST(PdfPageReader, EveryPageOfALongFileGivesItsOwnImage) {
  // Must stay at 256 or below, because the page index is also the gray value, stored in one byte.
  constexpr int kPages = 150;
  // Objects 1 to 4 are the catalogue, the root and the two branches. Page i is then object 5 + 2i
  // and its image 6 + 2i, so page 149 is 303 and its image 304.
  const auto page_id = [](int i) { return std::to_string(5 + 2 * i) + " 0 R"; };
  std::string first_half, second_half;
  for (int i = 0; i < kPages; ++i) (i < kPages / 2 ? first_half : second_half) += page_id(i) + " ";
  // The counts 150 and 75 are written out here and have to change together with kPages.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 150 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [" + first_half + "] /Count 75 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [" + second_half + "] /Count 75 >>"};
  for (int i = 0; i < kPages; ++i) {
    // Every page names the same content stream, object 5 + 2 * 150 = 305, but binds /Im0 to its
    // own image. Content or resources kept from an earlier page would show as the wrong gray.
    objects.push_back("<< /Type /Page /Parent " + std::string(i < kPages / 2 ? "3" : "4") +
                      " 0 R /MediaBox [0 0 72 72] /Contents " + std::to_string(5 + 2 * kPages) +
                      " 0 R /Resources << /XObject << /Im0 " + std::to_string(6 + 2 * i) +
                      " 0 R >> >> >>");
    objects.push_back(Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                             "/ColorSpace /DeviceGray /BitsPerComponent 8",
                             std::string(1, static_cast<char>(i))));
  }
  // Has to be added last: 4 objects and 150 pairs come before it, which makes it number 305.
  objects.push_back(Stream("", "72 0 0 72 0 0 cm /Im0 Do"));
  const std::unique_ptr<Picture> picture = Open(PdfOf(objects));
  for (int i = 0; i < kPages; ++i) {
    SCOPED_TRACE(i);
    if (i > 0) picture->TurnPage();
    EXPECT_EQ(picture->IsLastPage(), i + 1 == kPages);
    // The single gray pixel of value i is drawn as three equal bytes.
    EXPECT_EQ(testing::Draw(*picture).Rgb().rgb, (std::vector<std::uint8_t>(3, static_cast<std::uint8_t>(i))));
  }
}

}  // namespace
}  // namespace orvandel

#include "imaging/pdf_page_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "imaging/jpeg_reader.h"
#include "imaging/picture.h"
#include "imaging/picture_page.h"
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

// The pieces of a PDF of one page (objects 1 to 5: catalogue, page tree, page, content,
// image), each to be varied by a case.
struct OnePage {
  std::string catalogue = "<< /Type /Catalog /Pages 2 0 R >>";
  std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] /Contents 4 0 R "
      "/Resources << /XObject << /Im0 5 0 R /Fm0 6 0 R >> >> >>";
  std::string content = Stream("", "q 144 0 0 144 0 0 cm /Im0 Do Q");
  std::string image = Stream(
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 "
      "/ColorSpace /DeviceGray /BitsPerComponent 8",
      std::string("\x00\x40\x80\xFF", 4));
  std::string form = Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "");
  std::vector<std::string> more;

  std::string Pdf() const {
    std::vector<std::string> objects = {catalogue, pages, page, content, image, form};
    objects.insert(objects.end(), more.begin(), more.end());
    return PdfOf(objects);
  }
};

std::string Deflated(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size,
           reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  packed.resize(size);
  return packed;
}

OnePage WithContent(const std::string& content) {
  OnePage pdf;
  pdf.content = Stream("", content);
  return pdf;
}

OnePage WithImage(const std::string& dictionary, const std::string& data) {
  OnePage pdf;
  pdf.image = Stream("/Type /XObject /Subtype /Image " + dictionary, data);
  return pdf;
}

// What a page's content may hold besides its one image: what draws nothing.
TEST(PdfPageReader, ReadsAPageWhoseContentDrawsNothingButItsImage) {
  const std::string drawn = "q 144 0 0 144 0 0 cm /Im0 Do Q";
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"the image alone", drawn},
      {"colours and line styles set",
       "1 g 0 0 1 RG /DeviceRGB cs 0.5 0.5 0.5 sc 2 w [] 0 d " + drawn},
      {"a path ended unpainted", "0 0 144 144 re 10 10 m 20 20 l h n " + drawn},
      {"an empty text object", "BT /F1 12 Tf 10 10 Td 3 Tr ET " + drawn},
      {"marked content", "/Artifact BMC " + drawn + " EMC /P <</MCID 0>> BDC EMC"},
      {"blank content first", "\n  \n " + drawn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<Picture> picture = Open(WithContent(c.content).Pdf());
    EXPECT_EQ(
        testing::Draw(*picture).Rgb().rgb,
        (std::vector<std::uint8_t>{0, 0, 0, 0x40, 0x40, 0x40, 0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF}));
  }
  // The content in two streams, the first of them empty.
  OnePage split;
  split.page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] /Contents [7 0 R 4 0 R] "
      "/Resources << /XObject << /Im0 5 0 R >> >> >>";
  split.more = {Stream("", "")};
  EXPECT_EQ(Open(split.Pdf())->Width(), 2);
}

TEST(PdfPageReader, RefusesWhatIsNotOneImage) {
  // A content stream longer than a page of one image says, before and after decoding.
  const std::string long_content = "q 144 0 0 144 0 0 cm /Im0 Do Q" + std::string(70000, ' ');
  OnePage predicted = WithContent("q 144 0 0 144 0 0 cm /Im0 Do Q");
  predicted.content = Stream("/DecodeParms << /Predictor 12 /Columns 100000000 >>", "");
  OnePage flate_long;
  flate_long.content = Stream("/Filter /FlateDecode", Deflated(long_content));
  const struct {
    const char* name;
    std::string pdf;
    const char* cause;
  } cases[] = {
      {"text besides the image", WithContent("q 144 0 0 144 0 0 cm /Im0 Do Q BT (x) Tj ET").Pdf(),
       "page 1: the page draws text (operator Tj)"},
      {"a white page painted under the image",
       WithContent("1 g 0 0 144 144 re f q 144 0 0 144 0 0 cm /Im0 Do Q").Pdf(),
       "page 1: the page paints a path (operator f)"},
      {"a clip", WithContent("0 0 144 144 re W n q 144 0 0 144 0 0 cm /Im0 Do Q").Pdf(),
       "page 1: the page sets a clipping path (operator W)"},
      {"an inline image",
       WithContent("q 144 0 0 144 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q").Pdf(),
       "page 1: the page draws an inline image, which is not read"},
      {"a shading", WithContent("/Sh0 sh q 144 0 0 144 0 0 cm /Im0 Do Q").Pdf(),
       "page 1: the page paints a shading (operator sh)"},
      {"a glyph operator", WithContent("0 0 d0 q 144 0 0 144 0 0 cm /Im0 Do Q").Pdf(),
       "page 1: the page's content holds the operator d0, which is not read"},
      {"the image on half the page", WithContent("q 72 0 0 144 0 0 cm /Im0 Do Q").Pdf(),
       "page 1: the image does not cover the page upright"},
      {"two images", WithContent("q 144 0 0 144 0 0 cm /Im0 Do /Im0 Do Q").Pdf(),
       "page 1: the page draws more than one image"},
      {"an image and a form", WithContent("q 144 0 0 144 0 0 cm /Im0 Do /Fm0 Do Q").Pdf(),
       "page 1: the page draws a form, not an image"},
      {"content too long", WithContent(long_content).Pdf(),
       "page 1: the page's content is longer than 65536 bytes"},
      {"content too long once inflated", flate_long.Pdf(),
       "page 1: the page's content is longer than 65536 bytes"},
      {"content whose predictor claims long rows", predicted.Pdf(),
       "page 1: the page's content is longer than 65536 bytes"},
      {"JBIG2",
       WithImage(
           "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
           "xx")
           .Pdf(),
       "page 1: images of filter JBIG2Decode are not read"},
      // Samples the data do not hold are never made up (nor held), however many are claimed.
      {"samples that end early",
       WithImage("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x10\x20\x30")
           .Pdf(),
       "page 1: the image's data end after 1 of 2 rows"},
      {"a quarter of a gigabyte claimed over three bytes",
       WithImage("/Width 16384 /Height 16384 /ColorSpace /DeviceGray /BitsPerComponent 8",
                 "\x10\x20\x30")
           .Pdf(),
       "page 1: the image's data end after 0 of 16384 rows"},
      {"more samples than rows",
       WithImage("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                 "\x10\x20\x30\x40\x50")
           .Pdf(),
       "page 1: the image's data hold more than its rows"},
      {"more than is read",
       WithImage("/Width 16384 /Height 16385 /ColorSpace /DeviceGray /BitsPerComponent 8", "")
           .Pdf(),
       "page 1: an image larger than is read"},
      {"a fax image of 2^24 columns over 16 bytes",
       WithImage("/Width 16777216 /Height 1000 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                 "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 16777216 /Rows 1000 >>",
                 std::string(16, '\xFF'))
           .Pdf(),
       "page 1: TIFF image is not valid: a fax page of 16777216 x 1000 pixels over 16 bytes of "
       "coded data"},
      {"a predictor whose rows are longer than the image's",
       WithImage(
           "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
           "/DecodeParms << /Predictor 15 /Columns 2000000000 /Colors 4 /BitsPerComponent 16 >>",
           "")
           .Pdf(),
       "page 1: the image's predictor rows are longer than its rows"},
      {"a page tree that loops",
       PdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"}),
       "page 1: the page tree loops"},
      {"a page tree that loops below its root",
       PdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Pages /Kids [4 0 R] >>", "<< /Type /Pages /Kids [3 0 R] >>"}),
       "page 1: the page tree loops"},
      {"no pages",
       PdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}),
       "page 1: the file has no pages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Refusal(c.pdf), std::string("PDF image is not valid / ") + c.cause);
  }
}

// Why `failure` is thrown, as Refusal tells it.
std::string Why(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Exception& e) {
    return std::string(e.what()) + " / " + e.Cause();
  }
}

// A first page that cannot be read fails alone once the page tree leads on to a second, as a
// later page does: the picture holds its failure and turns to the page after it. Every way in
// but LoadPages fails with it; a tree that cannot be walked past it fails the file.
TEST(PdfPageReader, AFirstPageThatCannotBeReadFailsAlone) {
  const auto pdf = [](const std::string& kids) {
    const std::string page =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] /Contents 6 0 R "
        "/Resources << /XObject << /Im0 7 0 R >> >> >>";
    return PdfOf({"<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Kids [" + kids + "] /Count 2 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] /Contents 5 0 R >>",
                  page, Stream("", "BT /F1 12 Tf (separator) Tj ET"),
                  Stream("", "q 144 0 0 144 0 0 cm /Im0 Do Q"),
                  Stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 "
                         "/ColorSpace /DeviceGray /BitsPerComponent 8",
                         std::string("\x10\x20", 2))});
  };
  const std::string text_page = "PDF image is not valid / page 1: the page draws text (operator Tj)";
  const std::string two_pages = pdf("3 0 R 4 0 R");
  const std::unique_ptr<Picture> picture = Open(two_pages);
  ASSERT_NE(picture->FirstPageFailure(), nullptr);
  EXPECT_EQ(Why(picture->FirstPageFailure()), text_page);
  ASSERT_FALSE(picture->IsLastPage());
  picture->TurnPage();
  EXPECT_EQ(picture->FirstPageFailure(), nullptr);
  EXPECT_TRUE(picture->IsLastPage());
  EXPECT_EQ(testing::Draw(*picture).Rgb().rgb,
            (std::vector<std::uint8_t>{0x10, 0x10, 0x10, 0x20, 0x20, 0x20}));

  const TempTree folder;
  WriteFile(folder.Path("batch.pdf"), two_pages);
  EXPECT_EQ(LoadPicturePage(folder.Path("batch.pdf"), 2)->Width(), 2);
  EXPECT_NE(LoadPages(folder.Path("batch.pdf"))->FirstPageFailure(), nullptr);
  const std::function<void()> page_one[] = {
      [&] { LoadPicture(folder.Path("batch.pdf")); },
      [&] { LoadPicturePage(folder.Path("batch.pdf"), 1); },
      [&] { ReadPicture(PictureReader::kPdf, std::make_unique<MemoryBytes>(two_pages)); },
  };
  for (const auto& load : page_one) {
    try {
      load();
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()) + " / " + e.Cause(), text_page);
    }
  }
  // A tree that loops on the way to the second page, and a file of one page, fail as a whole.
  EXPECT_EQ(Refusal(pdf("3 0 R 2 0 R")), "PDF image is not valid / page 1: the page tree loops");
  EXPECT_EQ(Refusal(pdf("3 0 R")), text_page);
}

// Counts the rows drawn and holds none.
struct RowCount : RowSink {
  long long rows = 0;
  void Row(int, const std::uint8_t*) override { ++rows; }
};

// A fax image that claims a thousand million rows over a few bytes: drawing it costs what its
// bytes code, and fails where they end, as the TIFF reader fails such a strip.
TEST(PdfPageReader, FaxDataThatEndBeforeTheClaimedRowsFailThePage) {
  OnePage pdf = WithImage(
      "/Width 2480 /Height 1000000000 /ColorSpace /DeviceGray /BitsPerComponent 1 "
      "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 2480 /Rows 1000000000 >>",
      std::string(16, '\xFF'));
  const std::unique_ptr<Picture> picture = Open(pdf.Pdf());
  EXPECT_EQ(picture->Height(), 1000000000);
  RowCount top;
  picture->Draw(100, top);
  EXPECT_EQ(top.rows, 100);
  RowCount whole;
  try {
    picture->Draw(picture->Height(), whole);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "PDF image is not valid");
    EXPECT_EQ(e.Cause(),
              "page 1: TIFF image is not valid: the coded data end after 128 of 1000000000 rows");
  }
  EXPECT_EQ(whole.rows, 128);
}

// A page tree whose nodes each list the next one twice, sixty levels down to an empty node:
// each node is walked once, not 2^60 times. A node met again that led to pages is refused
// (the deepest, met again first).
TEST(PdfPageReader, EachNodeOfThePageTreeIsWalkedOnce) {
  constexpr int kLevels = 60;
  const auto tree = [](const std::string& bottom) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents "
        "5 0 R /Resources << /XObject << /Im0 6 0 R >> >> >>"};
    objects.push_back("<< /Type /Pages /Kids [7 0 R 7 0 R] >>");
    objects.push_back(Stream("", "72 0 0 72 0 0 cm /Im0 Do"));
    objects.push_back(
        Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
               "/ColorSpace /DeviceGray /BitsPerComponent 8",
               std::string("\x80", 1)));
    for (int level = 0; level < kLevels; ++level) {
      const std::string next = std::to_string(8 + level) + " 0 R";
      objects.push_back("<< /Type /Pages /Kids [" + next + " " + next + "] >>");
    }
    objects.push_back(bottom);
    return PdfOf(objects);
  };
  const std::unique_ptr<Picture> picture = Open(tree("<< /Type /Pages /Kids [] >>"));
  EXPECT_TRUE(picture->IsLastPage());
  EXPECT_EQ(picture->Width(), 1);
  EXPECT_EQ(Refusal(tree("<< /Type /Pages /Kids [3 0 R] >>")),
            "PDF image is not valid / page 1: the page tree lists its node " +
                std::to_string(7 + kLevels) + " 0 R twice");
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

#include "align/form_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "imaging/jpeg_reader.h"
#include "support/form_pages.h"
#include "support/picture_bytes.h"

namespace orvandel {
namespace {

// A4 at 100 dpi: quick, and enough of a form's detail.
constexpr int kWidth = 827, kHeight = 1170;

void Hold(const forms::Page& page, int factor, HeldPage& held) {
  const std::unique_ptr<Picture> picture = ReadJpeg(forms::Jpeg(page, 85));
  held.Start(picture->Width(), picture->Height(), factor);
  picture->Draw(picture->Height(), held);
}

// Forms 1, 2 and 3, each filled in once, as a run loads them.
class FormChoiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (unsigned form = 1; form <= 3; ++form) {
      HeldPage held;
      Hold(forms::FilledForm(form, 100, kWidth, kHeight), ReferencePage::MediumFactor(), held);
      references_.push_back(std::make_unique<ReferencePage>(held));
      pages_.push_back({references_.back().get(), SignatureOf(held.Reduced()), &regions_});
    }
  }
  static void TearDownTestSuite() {
    pages_.clear();
    references_.clear();
  }

  // The form `page` is aligned to among the first `count` forms; -1 when it is refused.
  static int Chosen(const forms::Page& page, std::size_t count) {
    const std::vector<FormPage> forms(pages_.begin(), pages_.begin() + count);
    FormChooser chooser(forms);
    HeldPage held;
    Hold(page, chooser.PageFactor(page.width, page.height), held);
    int form = -1;
    return chooser.Choose(held, form).aligned ? form : -1;
  }

  static inline std::vector<std::unique_ptr<ReferencePage>> references_;
  static inline std::vector<FormPage> pages_;
  static inline std::vector<Region> regions_;
};

// A page's signature is most alike its own form's, also when the page lies upside down; a
// blank page's says nothing.
TEST_F(FormChoiceTest, SignaturesTellFormsApart) {
  HeldPage held;
  Hold(forms::FilledForm(2, 7, kWidth, kHeight), 4, held);
  const FormSignature page = SignatureOf(held.Reduced());
  EXPECT_GT(Likeness(page, pages_[1].signature), Likeness(page, pages_[0].signature));
  EXPECT_GT(Likeness(page, pages_[1].signature), Likeness(page, pages_[2].signature));
  forms::Page turned(kWidth, kHeight);
  const forms::Page upright = forms::FilledForm(2, 7, kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::copy_n(upright.At(x, y), 3, turned.At(kWidth - 1 - x, kHeight - 1 - y));
    }
  }
  Hold(turned, 4, held);
  EXPECT_NEAR(Likeness(page, pages_[1].signature),
              Likeness(SignatureOf(held.Reduced()), pages_[1].signature), 0.05);
  Hold(forms::Page(kWidth, kHeight, 250), 4, held);
  EXPECT_EQ(0, Likeness(SignatureOf(held.Reduced()), pages_[1].signature));
}

// Each page goes to its own form; a page of a form not among them, and a blank page, are
// refused.
TEST_F(FormChoiceTest, PagesGoToTheirFormAndNoOther) {
  for (unsigned form = 1; form <= 3; ++form) {
    EXPECT_EQ(static_cast<int>(form) - 1,
              Chosen(forms::FilledForm(form, 10 + form, kWidth, kHeight), 3))
        << form;
  }
  EXPECT_EQ(-1, Chosen(forms::FilledForm(3, 20, kWidth, kHeight), 2));
  EXPECT_EQ(-1, Chosen(forms::Page(kWidth, kHeight, 245), 3));
}

}  // namespace
}  // namespace orvandel

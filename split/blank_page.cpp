#include "split/blank_page.h"

#include <climits>
#include <cstdint>

namespace orvandel {
namespace {

// Counts the dark pixels of the rows inside the margins, until there are enough for the page
// not to be blank: the rows after that can change nothing, so they are not asked for.
class InkCounter final : public RowSink {
 public:
  InkCounter(int width, int height)
      : x_begin_(width * 3 / 100),
        x_end_(width - width * 3 / 100),
        y_begin_(height * 3 / 100),
        y_end_(height - height * 3 / 100),
        // The fewest dark pixels of a page that is not blank.
        enough_((kBlankInkPerMillion * Counted() + 999'999) / 1'000'000) {}

  void Row(int y, const std::uint8_t* bgr) override {
    if (y < y_begin_ || y >= y_end_ || Inked()) return;
    for (int x = x_begin_; x < x_end_; ++x) {
      const std::uint8_t* pixel = bgr + 3 * x;
      // 0.299 R + 0.587 G + 0.114 B < 128, in integers.
      dark_ += 299 * pixel[2] + 587 * pixel[1] + 114 * pixel[0] < 128 * 1000 ? 1 : 0;
    }
  }
  int NextNeededRow(int y) const override { return Inked() ? INT_MAX : y; }

  // Whether the page has been found not blank.
  bool Inked() const { return Counted() > 0 && dark_ >= enough_; }
  long long Counted() const {
    return static_cast<long long>(x_end_ - x_begin_) * (y_end_ - y_begin_);
  }

 private:
  int x_begin_, x_end_, y_begin_, y_end_;
  long long enough_;
  long long dark_ = 0;
};

}  // namespace

bool IsBlankPage(Picture& picture) {
  InkCounter counter(picture.Width(), picture.Height());
  picture.Draw(picture.Height(), counter);
  return !counter.Inked();
}

}  // namespace orvandel

/*
 * Finds and counts pages by turning forward one at a time from the first, so a page that fails on
 * the way ends either walk.
 */
#include "imaging/picture_page.h"

#include "base/exceptions.h"

namespace orvandel {
namespace {

std::string PagesText(int pages) {
  return pages == 1 ? "the file has 1 page" : "the file has " + std::to_string(pages) + " pages";
}

}  // namespace

void TurnToPage(Picture& picture, int page, const std::string& path) {
  if (page < 1) throw WithCause(NoSuchPage(page, path), "pages are numbered from 1");
  if (const std::exception_ptr failure = picture.FirstPageFailure(); failure && page == 1) {
    std::rethrow_exception(failure);
  }
  // At the last page, shown equals the file's page count: asking a two-page file for page 3 turns
  // once, then fails reporting 2 pages.
  for (int shown = 1; shown < page; ++shown) {
    if (picture.IsLastPage()) throw WithCause(NoSuchPage(page, path), PagesText(shown));
    picture.TurnPage();
  }
}

std::unique_ptr<Picture> LoadPicturePage(const std::string& path, int page) {
  std::unique_ptr<Picture> picture = LoadPages(path);
  TurnToPage(*picture, page, path);
  return picture;
}

int PageCount(const std::string& path) {
  // Unlike LoadPages, this load throws when the first page is unreadable, so no count is given.
  const std::unique_ptr<Picture> picture = LoadPicture(path);
  int pages = 1;
  for (; !picture->IsLastPage(); ++pages) picture->TurnPage();
  return pages;
}

}  // namespace orvandel

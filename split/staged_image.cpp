/*
 * Commits before rethrowing, so outputs finished before a failure stay in place.
 */
#include "split/staged_image.h"

namespace orvandel {

void StagedImage::Commit() {
  for (StagedFile& file : files) file.Commit();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace orvandel

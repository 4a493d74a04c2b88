/*
 * Rejects every input by throwing InvalidBitmap; the argument is never read.
 */
#include "split/bmp_reader.h"

#include "base/exceptions.h"

namespace orvandel {

std::unique_ptr<Picture> ReadBmp(std::string) { throw InvalidBitmap(); }

}  // namespace orvandel

#include "split/jpeg_reader.h"

#include "base/exceptions.h"

namespace orvandel {

std::unique_ptr<Picture> ReadJpeg(std::string) { throw JpegError(0); }

}  // namespace orvandel

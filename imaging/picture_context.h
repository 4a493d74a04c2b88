#pragma once

#include "imaging/bmp_reader.h"
#include "imaging/jpeg_decoder.h"

namespace orvandel {

/// What one thread keeps from one picture to the next: each reader's state and buffers, as
/// large as the largest picture read so far needed. See LoadPicture.
struct PictureContext {
  JpegDecoder jpeg;
  BmpBuffers bmp;
};

}  // namespace orvandel

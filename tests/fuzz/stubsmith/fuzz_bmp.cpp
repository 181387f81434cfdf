// A picture given to make --image: decoded, scaled to the window and encoded
// as the resource's rows, or refused with a message.
#include "tools/stubsmith/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace stubsmith;
  Picture picture;
  BmpInfo info;
  std::string error;
  if (!DecodeBmp(ByteSpan(data, size), picture, info, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (picture.bgr.size() != static_cast<size_t>(picture.width) * picture.height * 3) __builtin_trap();
  // Scaling is linear in the pixels; large pictures would only slow the run.
  if (int64_t{picture.width} * picture.height > 1 << 16) return 0;
  Bytes rows = EncodeBottomUpRows(ScalePicture(picture, kPictureWidth, kPictureHeight));
  if (rows.size() != size_t{kPictureWidth} * 3 * kPictureHeight) __builtin_trap();
  return 0;
}

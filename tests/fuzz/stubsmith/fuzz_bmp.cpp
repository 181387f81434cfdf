// A picture given to make --image, in any format it takes (BMP by our own
// decoder, PNG, JPEG and GIF by the image library): decoded, fitted to the
// window each way and encoded as the resource's rows, or refused with a
// message.
#include "tools/stubsmith/formats/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace stubsmith;
  const uint8_t background[3] = {1, 2, 3};
  DecodedPicture decoded;
  std::string error;
  if (!DecodePicture(ByteSpan(data, size), background, decoded, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  const PixelView p = decoded.Stored();
  if (p.width <= 0 || p.height <= 0 || p.bgr == nullptr || decoded.orientation < 1 || decoded.orientation > 8)
    __builtin_trap();
  // Scaling is linear in the pixels; large pictures would only slow the run.
  if (int64_t{p.width} * p.height > 1 << 16) return 0;
  // The first byte picks the fit, so that each is reached.
  const FitChoice how{static_cast<Fit>(size > 0 ? data[0] % 3 : 0), {1, 2, 3}};
  std::string note;
  Bytes rows = EncodeBottomUpRows(FitPicture(decoded, how, kPictureWidth, kPictureHeight, note));
  if (rows.size() != size_t{kPictureWidth} * 3 * kPictureHeight) __builtin_trap();
  return 0;
}

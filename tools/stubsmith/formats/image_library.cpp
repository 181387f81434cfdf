// The image library's implementation, built once and with only the decoders
// make --image needs: the fewer formats it parses, the less outside input
// reaches its code. No file access of its own: stubsmith reads the file.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
// The same bound as DecodePicture's, so that the library refuses too.
#define STBI_MAX_DIMENSIONS 32768
#include <stb_image.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

// The writer, for extract --image. Kept to this file (static), so that the
// tests' fixtures, which write their PNG and JPEG files with their own copy
// of it, link beside it.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include "tools/stubsmith/formats/picture.h"

namespace stubsmith {

Bytes EncodePictureFile(const Picture& picture, PictureFile kind) {
  Bytes rgb(picture.bgr.size());
  for (size_t i = 0; i < rgb.size(); i += 3)
    rgb[i] = picture.bgr[i + 2], rgb[i + 1] = picture.bgr[i + 1], rgb[i + 2] = picture.bgr[i];
  Bytes out;
  auto append = [](void* context, void* data, int size) {
    auto* bytes = static_cast<const uint8_t*>(data);
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes, bytes + size);
  };
  const int ok =
      kind == PictureFile::Png
          ? stbi_write_png_to_func(append, &out, picture.width, picture.height, 3, rgb.data(), picture.width * 3)
          : stbi_write_bmp_to_func(append, &out, picture.width, picture.height, 3, rgb.data());
  if (!ok) out.clear();
  return out;
}

}  // namespace stubsmith

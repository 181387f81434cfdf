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

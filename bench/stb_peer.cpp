// stb_image as a peer of a whole tovrek run: it has no row interface, so it
// decodes the file in memory to a whole 8-bit RGB image. See peer_main.h
// for the command line.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "peer_main.h"

namespace {

bool decode(const bench::Bytes& file, std::FILE* out) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* rgb =
      stbi_load_from_memory(file.data(), int(file.size()), &width, &height, &channels, 3);
  if (!rgb) return false;
  if (out) std::fwrite(rgb, 1, size_t(width) * size_t(height) * 3, out);
  stbi_image_free(rgb);
  return true;
}

}  // namespace

int main(int argc, char** argv) { return bench::peer_main(argc, argv, "stb_peer", decode); }

// tovrek-seal's sealing, then both viewers on what it wrote. The input makes
// the pictures (the seal's decoded pixels): its first byte says whether a
// decoy comes along and whether the pixels have alpha, the next four give
// the size, the sixth how many colours the pictures use (0: any), and the
// rest the colours. The seal composites them as the tool does and writes the
// extended PNG with the valid login's key. libpng's decode of that file's
// secret (its EDAT data decrypted by OpenSSL) and of its decoy (its IDAT
// data) must be the pictures' pixels, and the viewers must show libpng's
// decode: the valid login the secret, a wrong one the decoy.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "check.h"
#include "edat_cipher.h"
#include "extended_png.h"
#include "picture_prep.h"
#include "support/png_chunks.h"
#include "viewer_run.h"

namespace {

using fuzz::Bytes;

constexpr uint32_t kMaxWidth = 1400;   // beyond the screen, within the seal's widest
constexpr uint32_t kMaxHeight = 1100;
constexpr uint64_t kMaxPixels = 1u << 15;  // sealing costs time in proportion
constexpr size_t kHeaderBytes = 6;

struct Recipe {
  bool decoy = false, alpha = false;
  uint32_t width = 1, height = 1;
  uint32_t colours = 0;
  std::span<const uint8_t> source;
  uint8_t at(size_t i) const { return source.empty() ? 0 : source[i % source.size()]; }
};

Recipe recipe(std::span<const uint8_t> input) {
  Recipe r;
  if (input.size() < kHeaderBytes) return r;
  r.decoy = (input[0] & 1) != 0;
  r.alpha = (input[0] & 2) != 0;
  r.width = 1 + (input[1] | uint32_t(input[2]) << 8) % kMaxWidth;
  r.height = 1 + (input[3] | uint32_t(input[4]) << 8) % kMaxHeight;
  r.height = uint32_t(std::min<uint64_t>(r.height, std::max<uint64_t>(1, kMaxPixels / r.width)));
  r.colours = input[5];
  r.source = input.subspan(kHeaderBytes);
  return r;
}

// The picture `which` (0 the secret, 1 the decoy) of the recipe, composited.
seal::RgbaImage picture(const Recipe& r, size_t which) {
  seal::RgbaImage image{r.width, r.height, {}};
  const size_t count = size_t(r.width) * r.height;
  image.pixels.resize(4 * count);
  const size_t shift = which * 7;
  for (size_t i = 0; i < count; ++i) {
    uint8_t* pixel = &image.pixels[4 * i];
    if (r.colours == 0) {
      for (size_t c = 0; c < 3; ++c) pixel[c] = r.at(3 * (i + shift) + c);
    } else {
      const size_t colour = r.at(3 * r.colours + i + shift) % r.colours;
      for (size_t c = 0; c < 3; ++c) pixel[c] = r.at(3 * colour + c);
    }
    pixel[3] = r.alpha ? r.at(5 * i + shift) : 255;
  }
  seal::composite_onto(image, seal::Rgb{r.at(0), r.at(1), r.at(2)});
  return image;
}

tool::Secret key_material() {
  tool::Secret key(32);
  for (uint8_t b : fuzz::valid_key_material()) key.push_back(b);
  return key;
}

// The sealed file as libpng can read it: its decoy alone (IDAT data), or
// its secret alone (EDAT data decrypted into IDAT chunks).
Bytes plain_twin(std::span<const uint8_t> file, bool secret) {
  Bytes out(file.begin(), file.begin() + std::min<size_t>(8, file.size()));
  fuzz::EdatChain chain(fuzz::valid_key_material());
  for (const fuzz::RawChunk& chunk : fuzz::walk(file).chunks) {
    if (chunk.is("IDAT") && secret) continue;
    if (chunk.is("EDAT")) {
      if (!secret) continue;
      Bytes data(chunk.data.begin(), chunk.data.end());
      chain.decrypt(data);
      test_support::append_chunk(out, "IDAT", data);
      continue;
    }
    fuzz::put_raw_chunk(out, chunk);
  }
  return out;
}

// libpng's decode of the twin, which must be the picture's pixels where the
// screen shows them.
fuzz::Picture decoded(std::span<const uint8_t> sealed, bool secret, const seal::RgbaImage& image) {
  const std::string which = secret ? "secret" : "decoy";
  std::optional<fuzz::Picture> shown = fuzz::shown_by_libpng(plain_twin(sealed, secret));
  if (!shown) fuzz::fail("libpng cannot read the sealed file's " + which);
  fuzz::check(shown->width == image.width && shown->height == image.height,
              "the sealed file's header gives another size");
  for (uint32_t y = 0; y < shown->lines; ++y) {
    for (uint32_t x = 0; x < shown->columns; ++x) {
      const uint8_t* want = &image.pixels[4 * (size_t(y) * image.width + x)];
      const uint8_t* got = &shown->bgr[3 * (size_t(y) * shown->columns + x)];
      if (got[0] != want[2] || got[1] != want[1] || got[2] != want[0]) {
        fuzz::fail("the sealed " + which + " differs at " + std::to_string(x) + "," +
                   std::to_string(y));
      }
    }
  }
  return *shown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const tool::Secret key = key_material();
  const Recipe r = recipe({data, size});
  const seal::RgbaImage secret = picture(r, 0);
  std::optional<seal::RgbaImage> decoy;
  if (r.decoy) decoy = picture(r, 1);
  const Bytes sealed = seal::extended_png(secret, decoy ? &*decoy : nullptr, key);
  fuzz::run_viewer(sealed, fuzz::Login::Valid, decoded(sealed, true, secret));
  std::optional<fuzz::Picture> shown_decoy;
  if (decoy) shown_decoy = decoded(sealed, false, *decoy);
  fuzz::run_viewer(sealed, fuzz::Login::Wrong, shown_decoy);
  return 0;
}

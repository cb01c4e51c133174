// libspng as a peer of a whole tovrek run: progressive decoding of the file
// in memory a row at a time into one 8-bit RGB row buffer, without CRC
// checks (tovrek checks none). See peer_main.h for the command line.
#include <spng.h>

#include "peer_main.h"

namespace {

bool decode_rows(spng_ctx* ctx, std::FILE* out) {
  spng_ihdr ihdr{};
  size_t size = 0;
  if (spng_get_ihdr(ctx, &ihdr) || spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size)) return false;
  if (spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGB8, SPNG_DECODE_PROGRESSIVE)) return false;
  bench::Bytes row(size / ihdr.height);
  for (int rc = 0; rc == 0;) {
    rc = spng_decode_row(ctx, row.data(), row.size());
    if (rc != 0 && rc != SPNG_EOI) return false;
    if (out) std::fwrite(row.data(), 1, row.size(), out);
  }
  return true;
}

bool decode(const bench::Bytes& file, std::FILE* out) {
  spng_ctx* ctx = spng_ctx_new(0);
  const bool ok = ctx && spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE) == 0 &&
                  spng_set_png_buffer(ctx, file.data(), file.size()) == 0 && decode_rows(ctx, out);
  spng_ctx_free(ctx);
  return ok;
}

}  // namespace

int main(int argc, char** argv) { return bench::peer_main(argc, argv, "spng_peer", decode); }

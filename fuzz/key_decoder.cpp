// The terminal's key decoder on arbitrary bytes as a terminal would send
// them, in legacy and in kitty mode, cut into pieces at arbitrary places
// (a sequence may arrive over several reads).
//
// Input: a byte of settings (bit 0: kitty mode; the rest: where to cut), then
// the bytes the terminal sends.
#include "front/terminal/key_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  front::terminal::KeyDecoder decoder;
  decoder.set_mode(data[0] & 1 ? front::terminal::KeyDecoder::Mode::Kitty
                               : front::terminal::KeyDecoder::Mode::Legacy);
  const size_t piece = size_t(data[0] >> 1) + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  for (size_t at = 0; at < bytes.size(); at += piece) decoder.feed(bytes.substr(at, piece));
  decoder.flush();
  return 0;
}

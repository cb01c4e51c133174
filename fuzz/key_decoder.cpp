// The terminal's key decoder and its start-up reply reader on arbitrary bytes
// as a terminal would send them, in legacy and in kitty mode: the keys typed
// (and the replies found) are the same whether the bytes arrive in one read
// or cut into reads at arbitrary places.
//
// Input: a byte of settings (bit 0: kitty mode; bits 1-7: how many read
// lengths follow), that many bytes of read lengths (each byte one less than
// its length; used in turn), then the bytes the terminal sends.
#include "front/terminal/key_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "front/terminal/terminal_replies.h"

namespace {

using front::terminal::KeyDecoder;
using front::terminal::ReplyReader;

struct Keys {
  std::vector<uint8_t> scan_codes;
  bool interrupt = false;
  bool suspend = false;

  void add(const KeyDecoder::Decoded& decoded) {
    scan_codes.insert(scan_codes.end(), decoded.scan_codes.begin(), decoded.scan_codes.end());
    interrupt |= decoded.interrupt;
    suspend |= decoded.suspend;
  }
  bool operator==(const Keys&) const = default;
};

std::vector<std::string_view> cut(std::string_view bytes, const std::vector<size_t>& lengths) {
  std::vector<std::string_view> reads;
  for (size_t i = 0; !bytes.empty(); ++i) {
    size_t length = lengths.empty() ? bytes.size() : lengths[i % lengths.size()];
    reads.push_back(bytes.substr(0, length));
    bytes.remove_prefix(reads.back().size());
  }
  return reads;
}

Keys decode(KeyDecoder::Mode mode, const std::vector<std::string_view>& reads) {
  KeyDecoder decoder;
  decoder.set_mode(mode);
  Keys keys;
  for (std::string_view read : reads) keys.add(decoder.feed(read));
  keys.add(decoder.flush());
  return keys;
}

struct Sorted {
  std::string typed;
  front::terminal::TerminalReplies replies;
};

Sorted sort_replies(const std::vector<std::string_view>& reads) {
  ReplyReader reader;
  Sorted sorted;
  for (std::string_view read : reads) sorted.typed += reader.feed(read);
  sorted.typed += reader.finish();
  sorted.replies = reader.replies();
  return sorted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto mode = data[0] & 1 ? KeyDecoder::Mode::Kitty : KeyDecoder::Mode::Legacy;
  const size_t count = std::min(size_t(data[0] >> 1), size - 1);
  std::vector<size_t> lengths;
  for (size_t i = 1; i <= count; ++i) lengths.push_back(size_t(data[i]) + 1);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1 + count), size - 1 - count);

  const std::vector<std::string_view> whole = {bytes};
  const std::vector<std::string_view> reads = cut(bytes, lengths);
  fuzz::check(decode(mode, whole) == decode(mode, reads),
              "the keys differ when the same bytes come in other reads");
  const Sorted at_once = sort_replies(whole);
  const Sorted in_reads = sort_replies(reads);
  fuzz::check(at_once.typed == in_reads.typed,
              "the reply reader passes other bytes on when they come in other reads");
  fuzz::check(at_once.replies == in_reads.replies,
              "the reply reader finds other replies when they come in other reads");
  return 0;
}

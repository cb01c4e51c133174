#pragma once
// A streaming inflater for zlib streams that accepts and refuses exactly
// what zlib 1.2's inflate does and yields the same bytes, in less time: a
// 64-bit bit buffer filled eight bytes at a time, one-step table lookups for
// most codes, and output decoded into its own window with room to copy
// matches a word at a time.
//
// Like zlib it takes input only as far as it decodes: bits it holds between
// calls come from input it could not use yet, and whole bytes it read ahead
// are given back when a call ends for want of room. The Adler-32 trailer is
// read and not checked.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "pc/deflate_format.h"

namespace pc {

class Inflater {
 public:
  Inflater();

  struct Progress {
    size_t taken = 0;     // input bytes used
    size_t produced = 0;  // output bytes written
  };
  // Inflates from `in` into `out`.
  Progress run(std::span<const uint8_t> in, std::span<uint8_t> out);

  // The stream ended, or broke, and every byte before that went out.
  bool finished() const;
  // The stream ended or broke (the last call stopped there).
  bool ended() const;

  // Why a stream broke: each of zlib's refusals.
  enum class Refusal : uint8_t {
    kNone,
    kHeaderCheck,          // "incorrect header check"
    kMethod,               // "unknown compression method"
    kWindowSize,           // "invalid window size"
    kDictionary,           // a preset dictionary, which nobody gives
    kBlockType,            // "invalid block type"
    kStoredLengths,        // "invalid stored block lengths"
    kTableCounts,          // "too many length or distance symbols"
    kCodeLengthCode,       // "invalid code lengths set": over-subscribed or incomplete
    kRepeatWithoutLength,  // "invalid bit length repeat": 16 first
    kLengthsOverrun,       // "invalid bit length repeat": past the counts
    kNoEndOfBlock,         // "invalid code -- missing end-of-block"
    kLitLenCode,           // "invalid literal/lengths set": over-subscribed or incomplete
    kDistCode,             // "invalid distances set": over-subscribed or incomplete
    kInvalidLitLen,        // "invalid literal/length code"
    kInvalidDistance,      // "invalid distance code"
    kTooFarBack,           // "invalid distance too far back"
  };
  Refusal refusal() const { return refusal_; }
  // The refusal in a few words, for the trace.
  static const char* describe(Refusal refusal);

  // The bits a fill leaves at least while input lasts.
  static constexpr unsigned kFullBits = 56;

  // One entry of a decoding table.
  struct Entry {
    uint16_t value;  // literal, length or distance base, or a subtable's index
    uint8_t bits;    // code length
    uint8_t op;      // kind (high nibble) and extra or subtable bits (low nibble)
  };

 private:
  enum class Mode : uint8_t {
    kZlibHeader,
    kBlockHeader,
    kStoredLengths,
    kStored,
    kTableSizes,
    kCodeLengthLengths,
    kCodeLengths,
    kCodes,
    kFarMatch,  // a match reaching before the start, refused once there is room
    kTrailer,
    kDone,
    kBroken,
  };
  enum class Flow : uint8_t { kNeedInput, kFull, kGoOn };

  // Each takes the window index where the room for output ends.
  Flow step(size_t room_end);
  Flow decode_codes(size_t room_end);
  // Decodes symbols up to `stop_at`; a pair of literals goes out whole
  // unless `kLastByte` (its second would then start at `stop_at`).
  template <bool kLastByte>
  Flow decode_symbols(size_t stop_at, size_t room_end);
  Flow copy_stored(size_t room_end);
  Flow read_zlib_header();
  Flow read_block_header();
  Flow read_stored_lengths();
  Flow read_table_sizes();
  Flow read_code_length_lengths();
  Flow read_code_lengths();
  Flow broken(Refusal why);
  Flow broken_after(unsigned bits, Refusal why);
  Refusal build_dynamic_tables();

  void give_back_whole_bytes();
  size_t deliver(std::span<uint8_t> out);
  void make_room();

  Mode mode_ = Mode::kZlibHeader;
  Refusal refusal_ = Refusal::kNone;
  bool last_block_ = false;

  // Input of the current call, and the bits read from it and earlier ones,
  // least significant first.
  struct BitReader {
    const uint8_t* in = nullptr;
    size_t len = 0;
    size_t pos = 0;
    uint64_t bits = 0;
    unsigned count = 0;

    // Tops the bits up to at least kFullBits (and at most 63) while input
    // lasts: a word at a time where eight bytes remain. Bits a word leaves
    // above the count are the next bytes' own, so reading them again
    // changes nothing.
    void fill() {
      static_assert(kFullBits == 56, "a word fills whole bytes up to 56 bits and more");
      if (len - pos >= 8) {
        uint64_t word;
        std::memcpy(&word, in + pos, 8);
        bits |= word << count;
        pos += (63 - count) >> 3;
        count |= kFullBits;
        return;
      }
      while (count < kFullBits && pos < len) {
        bits |= uint64_t(in[pos++]) << count;
        count += 8;
      }
    }
    bool have(unsigned n) {
      if (count < n) fill();
      return count >= n;
    }
    uint32_t peek(unsigned n) const { return uint32_t(bits & ((uint64_t(1) << n) - 1)); }
    void drop(unsigned n) {
      bits >>= n;
      count -= n;
    }
  };
  BitReader in_;
  static void put_literals(Entry e, uint8_t* window, size_t& pos, BitReader& r);
  static void put_first_literal(Entry e, uint8_t* window, size_t& pos, BitReader& r);

  // Output: the last 32 KiB for matches to reach back into, then what is
  // decoded and not yet delivered.
  std::vector<uint8_t> window_;
  size_t pos_ = 0;        // where the next byte is decoded
  size_t delivered_ = 0;  // bytes before this went out
  uint64_t dropped_ = 0;  // bytes moved out of the window's front so far

  uint32_t stored_left_ = 0;

  // A dynamic block's header as far as it is read.
  unsigned nlen_ = 0, ndist_ = 0, ncode_ = 0, have_lens_ = 0;
  uint8_t lens_[deflate::kMaxLitLenSymbols + deflate::kMaxDistSymbols] = {};

  // The codes in use: a dynamic block's tables or the fixed ones.
  std::vector<Entry> litlen_;
  std::vector<Entry> dist_;
  std::vector<Entry> code_lengths_;
  const Entry* lit_codes_ = nullptr;
  const Entry* dist_codes_ = nullptr;
};

}  // namespace pc

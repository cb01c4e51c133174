#include "pc/inflater.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "pc/deflate_format.h"

namespace pc {

namespace {

using namespace deflate;
using Entry = Inflater::Entry;

// Table lookups resolve this many bits at once; longer codes go through a
// subtable.
constexpr unsigned kLitRoot = 11;
constexpr unsigned kDistRoot = 9;
constexpr unsigned kCodeLengthRoot = 7;

constexpr size_t kSpan = 128 * 1024;
constexpr size_t kLimit = kHistory + kSpan;  // no symbol starts past this
constexpr size_t kCopySlack = 16;            // matches are copied a word at a time
// The bytes of the literals of three entries, at most.
constexpr size_t kLiteralsAhead = 6;

// A pair is two literals whose codes fit the root bits together; its low
// nibble is the first one's length.
enum Kind : uint8_t { kLiteral = 1, kPair, kLength, kEnd, kInvalid, kSub, kDistance };

// What the hot loop relies on:
// - literal kinds come first, so one comparison tells a literal entry;
static_assert(kLiteral < kPair && kPair < kLength && kLength < kEnd);
// - a full bit buffer (56 bits and more) holds two literal codes and then
//   any third code, and a whole match once the input lasts: a match that
//   does not fit only waits for more input;
constexpr unsigned kFullBits = Inflater::kFullBits;
static_assert(2 * kMaxCodeBits + kMaxCodeBits <= kFullBits);
static_assert(kMaxCodeBits + kLengthExtra[27] + kMaxCodeBits + kDistExtra.back() <= kFullBits);
// - a subtable's bits fit an entry's low nibble, a distance root table is
//   no larger than a literal/length one (they share the subtable count),
//   and code length codes never need a subtable.
static_assert(kMaxCodeBits - kLitRoot < 16 && kMaxCodeBits - kDistRoot < 16);
static_assert(kDistRoot <= kLitRoot);
static_assert(kCodeLengthRoot == kMaxCodeLengthBits);

constexpr Entry make_entry(Kind kind, uint16_t value, unsigned low = 0) {
  return {value, 0, uint8_t(kind << 4 | low)};
}
Kind kind_of(Entry e) { return Kind(e.op >> 4); }
bool is_literal(Entry e) { return kind_of(e) <= kPair; }
unsigned low_of(Entry e) { return e.op & 15u; }
uint64_t mask(unsigned n) { return (uint64_t(1) << n) - 1; }

// An entry that refuses its bits: holes of a one-code table, codes of no
// symbol.
constexpr Entry kInvalidEntry{0, 1, uint8_t(kInvalid << 4)};

enum class Code { kCodeLengths, kLitLen, kDist };

Entry entry_for(Code code, unsigned symbol) {
  switch (code) {
    case Code::kCodeLengths:
      return make_entry(kLiteral, uint16_t(symbol));
    case Code::kLitLen:
      if (symbol < kEndOfBlock) return make_entry(kLiteral, uint16_t(symbol));
      if (symbol == kEndOfBlock) return make_entry(kEnd, 0);
      if (symbol - kFirstLength < kLengthBase.size()) {
        const unsigned i = symbol - kFirstLength;
        return make_entry(kLength, kLengthBase[i], kLengthExtra[i]);
      }
      return kInvalidEntry;  // 286 and 287, in the fixed code only
    case Code::kDist:
      if (symbol < kDistBase.size()) {
        return make_entry(kDistance, kDistBase[symbol], kDistExtra[symbol]);
      }
      return kInvalidEntry;  // 30 and 31, in the fixed code only
  }
  return kInvalidEntry;
}

// Each byte with its bits in reverse order.
constexpr std::array<uint8_t, 256> kReversedBytes = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    for (unsigned i = 0; i < 8; ++i) table[b] |= uint8_t(((b >> i) & 1) << (7 - i));
  }
  return table;
}();

// The `length` low bits of `code` in reverse order (codes have at most 16).
uint32_t reversed(uint32_t code, unsigned length) {
  const uint32_t r16 =
      uint32_t(kReversedBytes[code & 0xFF]) << 8 | kReversedBytes[(code >> 8) & 0xFF];
  return r16 >> (16 - length);
}

// Where a literal's code leaves room in the root bits for the next one's,
// the entry gives both. The next code's entry lies at a lower index, so
// going down from the top reads every entry before it becomes a pair.
void pair_literals(std::vector<Entry>& table, unsigned root) {
  for (uint32_t i = 1u << root; i-- > 0;) {
    const Entry first = table[i];
    if (kind_of(first) != kLiteral || first.bits >= root) continue;
    const Entry second = table[i >> first.bits];
    if (kind_of(second) != kLiteral || first.bits + second.bits > root) continue;
    table[i] = {uint16_t(first.value | second.value << 8), uint8_t(first.bits + second.bits),
                uint8_t(kPair << 4 | first.bits)};
  }
}

// Builds the decoding table of a canonical code from its code lengths, with
// zlib's verdicts: an over-subscribed set is refused, and so is an
// incomplete one unless it is a single one-bit code of literals/lengths or
// distances (its other bit pattern then refuses itself). A distance code
// without any code is accepted: only using it is an error. So is a code
// length code without any: every bit then reads as a zero length, until the
// missing end-of-block code refuses the block.
bool build_table(std::span<const uint8_t> lengths, Code code, unsigned root,
                 std::vector<Entry>& table) {
  std::array<uint16_t, 16> count{};
  for (uint8_t length : lengths) ++count[length];
  unsigned longest = 15;
  while (longest > 0 && count[longest] == 0) --longest;
  if (longest == 0) {
    if (code == Code::kLitLen) return false;
    const Entry zero_length{0, 1, uint8_t(kLiteral << 4)};
    table.assign(size_t(1) << root, code == Code::kDist ? kInvalidEntry : zero_length);
    return true;
  }
  int left = 1;
  for (unsigned length = 1; length <= 15; ++length) {
    left = 2 * left - count[length];
    if (left < 0) return false;
  }
  if (left > 0 && (code == Code::kCodeLengths || longest != 1)) return false;

  std::array<uint16_t, 16> first{};  // each length's first code
  for (unsigned length = 1; length < 15; ++length) {
    first[length + 1] = uint16_t((first[length] + count[length]) << 1);
  }
  const uint32_t root_mask = uint32_t(mask(root));
  table.assign(size_t(1) << root, kInvalidEntry);
  if (longest > root) {
    // A subtable for each root pattern that begins longer codes, as deep as
    // the longest of them.
    std::array<uint8_t, 1u << kLitRoot> deepest{};
    std::array<uint16_t, 16> next = first;
    for (uint8_t length : lengths) {
      if (length <= root) {
        if (length) ++next[length];
        continue;
      }
      uint8_t& d = deepest[reversed(next[length]++, length) & root_mask];
      d = std::max(d, length);
    }
    for (uint32_t prefix = 0; prefix <= root_mask; ++prefix) {
      if (deepest[prefix] == 0) continue;
      const unsigned bits = deepest[prefix] - root;
      table[prefix] = {uint16_t(table.size()), uint8_t(root), uint8_t(kSub << 4 | bits)};
      table.resize(table.size() + (size_t(1) << bits), kInvalidEntry);
    }
  }
  std::array<uint16_t, 16> next = first;
  for (unsigned symbol = 0; symbol < lengths.size(); ++symbol) {
    const unsigned length = lengths[symbol];
    if (length == 0) continue;
    const uint32_t pattern = reversed(next[length]++, length);
    Entry e = entry_for(code, symbol);
    e.bits = uint8_t(length);
    if (length <= root) {
      for (uint32_t i = pattern; i <= root_mask; i += 1u << length) table[i] = e;
      continue;
    }
    const Entry sub = table[pattern & root_mask];
    for (uint32_t i = pattern >> root; i < (1u << low_of(sub)); i += 1u << (length - root)) {
      table[sub.value + i] = e;
    }
  }
  if (code == Code::kLitLen) pair_literals(table, root);
  return true;
}

struct FixedTables {
  std::vector<Entry> litlen;
  std::vector<Entry> dist;
  FixedTables() {
    // The fixed code's lengths by ranges of symbols.
    std::array<uint8_t, kFixedLitLenSymbols> lit{};
    std::fill(lit.begin(), lit.begin() + 144, 8);
    std::fill(lit.begin() + 144, lit.begin() + kEndOfBlock, 9);
    std::fill(lit.begin() + kEndOfBlock, lit.begin() + 280, 7);
    std::fill(lit.begin() + 280, lit.end(), 8);
    std::array<uint8_t, kFixedDistSymbols> distance{};
    distance.fill(5);
    build_table(lit, Code::kLitLen, kLitRoot, litlen);
    build_table(distance, Code::kDist, kDistRoot, dist);
  }
};

const FixedTables& fixed_tables() {
  static const FixedTables tables;
  return tables;
}

inline Entry lookup(const Entry* table, unsigned root, uint64_t bits) {
  Entry e = table[bits & mask(root)];
  if (kind_of(e) == kSub) e = table[e.value + ((bits >> root) & mask(low_of(e)))];
  return e;
}

template <size_t kStep>
inline void copy_forward(uint8_t* to, const uint8_t* from, const uint8_t* end) {
  do {
    std::memcpy(to, from, kStep);
    to += kStep;
    from += kStep;
  } while (to < end);
}

// Copies a match forward in words; may write up to 15 bytes past its end.
// A match nearer than a word repeats a pattern: once its first eight bytes
// are in place, a whole number of periods back is at least a word away.
inline void copy_match(uint8_t* to, size_t distance, unsigned length) {
  uint8_t* const end = to + length;
  if (distance >= 16) return copy_forward<16>(to, to - distance, end);
  if (distance >= 8) return copy_forward<8>(to, to - distance, end);
  if (distance == 1) {
    std::memset(to, to[-1], length);
    return;
  }
  for (int i = 0; i < 8; ++i) to[i] = to[i - std::ptrdiff_t(distance)];
  const size_t periods = (8 + distance - 1) / distance * distance;
  if (length > 8) copy_forward<8>(to + 8, to + 8 - periods, end);
}

}  // namespace

// Writes a literal entry's one or two bytes.
inline void Inflater::put_literals(Entry e, uint8_t* window, size_t& pos, BitReader& r) {
  window[pos] = uint8_t(e.value);
  window[pos + 1] = uint8_t(e.value >> 8);
  pos += kind_of(e) == kPair ? 2 : 1;
  r.drop(e.bits);
}

// Writes the first literal of a pair alone.
inline void Inflater::put_first_literal(Entry e, uint8_t* window, size_t& pos, BitReader& r) {
  window[pos++] = uint8_t(e.value);
  r.drop(low_of(e));
}

// Room past the limit for the literals of three entries and a match.
Inflater::Inflater() : window_(kLimit + kLiteralsAhead + kMaxMatch + kCopySlack) {}

bool Inflater::ended() const { return mode_ == Mode::kDone || mode_ == Mode::kBroken; }

bool Inflater::finished() const { return ended() && delivered_ == pos_; }

// Decodes as zlib's inflate does: on past the room until the first byte that
// does not fit is decoded (or the stream ends or breaks), since zlib reads
// the next symbol before it finds no room to put it. That settles what is
// taken: the bits decoded, in whole bytes.
Inflater::Progress Inflater::run(std::span<const uint8_t> in, std::span<uint8_t> out) {
  in_.in = in.data();
  in_.len = in.size();
  in_.pos = 0;
  Progress progress;
  progress.produced = deliver(out);
  Flow stop = Flow::kGoOn;
  while (stop == Flow::kGoOn && !ended()) {
    make_room();
    stop = step(delivered_ + (out.size() - progress.produced));
    progress.produced += deliver(out.subspan(progress.produced));
  }
  // Input it could not use yet stays in the bit buffer; whole bytes read
  // ahead of any other stop go back.
  if (stop != Flow::kNeedInput) give_back_whole_bytes();
  in_.bits &= mask(in_.count);  // the count never reaches 64
  progress.taken = in_.pos;
  in_.in = nullptr;
  in_.len = in_.pos = 0;
  return progress;
}

Inflater::Flow Inflater::step(size_t room_end) {
  switch (mode_) {
    case Mode::kZlibHeader:
      return read_zlib_header();
    case Mode::kBlockHeader:
      return read_block_header();
    case Mode::kStoredLengths:
      return read_stored_lengths();
    case Mode::kStored:
      return copy_stored(room_end);
    case Mode::kTableSizes:
      return read_table_sizes();
    case Mode::kCodeLengthLengths:
      return read_code_length_lengths();
    case Mode::kCodeLengths:
      return read_code_lengths();
    case Mode::kCodes:
      return decode_codes(room_end);
    case Mode::kFarMatch:
      return room_end > pos_ ? broken(Refusal::kTooFarBack) : Flow::kFull;
    case Mode::kTrailer:
      in_.drop(in_.count & 7);
      if (!in_.have(kTrailerBits)) return Flow::kNeedInput;
      in_.drop(kTrailerBits);
      mode_ = Mode::kDone;
      return Flow::kGoOn;
    case Mode::kDone:
    case Mode::kBroken:
      break;
  }
  return Flow::kGoOn;
}

Inflater::Flow Inflater::broken(Refusal why) {
  mode_ = Mode::kBroken;
  refusal_ = why;
  return Flow::kGoOn;
}

// Broken once the next `bits` are read: zlib takes the bytes that hold them.
Inflater::Flow Inflater::broken_after(unsigned bits, Refusal why) {
  in_.drop(bits);
  return broken(why);
}

const char* Inflater::describe(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNone:
      return "none";
    case Refusal::kHeaderCheck:
      return "header check";
    case Refusal::kMethod:
      return "compression method";
    case Refusal::kWindowSize:
      return "window size";
    case Refusal::kDictionary:
      return "preset dictionary";
    case Refusal::kBlockType:
      return "block type";
    case Refusal::kStoredLengths:
      return "stored lengths";
    case Refusal::kTableCounts:
      return "table counts";
    case Refusal::kCodeLengthCode:
      return "code length code over-subscribed or incomplete";
    case Refusal::kRepeatWithoutLength:
      return "repeat without a previous length";
    case Refusal::kLengthsOverrun:
      return "code lengths overrun";
    case Refusal::kNoEndOfBlock:
      return "no end-of-block code";
    case Refusal::kLitLenCode:
      return "literal/length code over-subscribed or incomplete";
    case Refusal::kDistCode:
      return "distance code over-subscribed or incomplete";
    case Refusal::kInvalidLitLen:
      return "invalid literal/length code";
    case Refusal::kInvalidDistance:
      return "invalid distance code";
    case Refusal::kTooFarBack:
      return "distance too far back";
  }
  return "?";
}

// Literals and matches until the first byte past the room is decoded, the
// block's end or the input's. All but the last byte before that stop go
// through a loop that never asks whether a pair's second literal fits: in
// the loop, that question costs a fifth of the time.
Inflater::Flow Inflater::decode_codes(size_t room_end) {
  const size_t stop_at = std::min(kLimit, room_end + 1);
  Flow stop = decode_symbols<false>(stop_at - 1, room_end);
  if (stop == Flow::kFull && pos_ < stop_at) stop = decode_symbols<true>(stop_at, room_end);
  if (stop == Flow::kFull && pos_ <= room_end) stop = Flow::kGoOn;  // only the window is full
  return stop;
}

// The hot loop, up to `stop_at`. The reader and the position are copies in
// registers: stores into the window could otherwise alias them.
template <bool kLastByte>
Inflater::Flow Inflater::decode_symbols(size_t stop_at, size_t room_end) {
  uint8_t* const window = window_.data();
  const Entry* const lit = lit_codes_;
  const Entry* const dist = dist_codes_;
  BitReader r = in_;
  size_t pos = pos_;
  Flow stop = Flow::kFull;
  while (pos < stop_at) {
    r.fill();
    Entry e = lookup(lit, kLitRoot, r.bits);
    if (r.count >= kFullBits && stop_at - pos > kLiteralsAhead) {
      // A full buffer holds three codes of up to 15 bits: literals go out
      // without counting, while all of them start before `stop_at`.
      for (int i = 0; i < 2 && is_literal(e); ++i) {
        put_literals(e, window, pos, r);
        e = lookup(lit, kLitRoot, r.bits);
      }
    }
    const unsigned used = e.bits;
    if (used > r.count) {
      if (r.pos < r.len) continue;                        // more bits to come in this call
      if (kind_of(e) == kPair && low_of(e) <= r.count) {  // the first of the two is here
        put_first_literal(e, window, pos, r);
        continue;
      }
      stop = Flow::kNeedInput;
      break;
    }
    const Kind kind = kind_of(e);
    if (is_literal(e)) {
      // The second of a pair would start at `stop_at`.
      if (kLastByte && kind == kPair && pos + 1 == stop_at) {
        put_first_literal(e, window, pos, r);
      } else {
        put_literals(e, window, pos, r);
      }
      continue;
    }
    if (kind != kLength) {
      r.drop(used);
      if (kind != kEnd) {
        stop = broken(Refusal::kInvalidLitLen);
        break;
      }
      mode_ = last_block_ ? Mode::kTrailer : Mode::kBlockHeader;
      stop = Flow::kGoOn;
      break;
    }
    const unsigned length_end = used + low_of(e);
    const Entry d = lookup(dist, kDistRoot, r.bits >> length_end);
    const unsigned code_end = length_end + d.bits;
    const unsigned match_end = code_end + low_of(d);
    if (match_end > r.count) {
      if (r.pos < r.len) continue;
      stop = Flow::kNeedInput;
      break;
    }
    if (kind_of(d) != kDistance) {
      r.drop(code_end);
      stop = broken(Refusal::kInvalidDistance);
      break;
    }
    const unsigned length = e.value + unsigned((r.bits >> used) & mask(low_of(e)));
    const size_t distance = d.value + size_t((r.bits >> code_end) & mask(low_of(d)));
    r.drop(match_end);
    if (distance > dropped_ + pos) {  // before the start
      // zlib refuses the match only once it has room to copy it.
      stop = pos < room_end ? broken(Refusal::kTooFarBack) : Flow::kFull;
      if (pos >= room_end) mode_ = Mode::kFarMatch;
      break;
    }
    copy_match(window + pos, distance, length);
    pos += length;
  }
  in_ = r;
  pos_ = pos;
  return stop;
}

// zlib copies a stored byte only where there is room for it.
Inflater::Flow Inflater::copy_stored(size_t room_end) {
  const size_t stop_at = std::min(kLimit, room_end);
  while (stored_left_ > 0 && in_.count >= 8 && pos_ < stop_at) {
    window_[pos_++] = uint8_t(in_.bits);
    in_.drop(8);
    --stored_left_;
  }
  if (in_.count == 0) {
    in_.bits = 0;  // what a word read left above the bits is read again below
    const size_t n =
        std::min({size_t(stored_left_), stop_at - std::min(stop_at, pos_), in_.len - in_.pos});
    std::memcpy(window_.data() + pos_, in_.in + in_.pos, n);
    pos_ += n;
    in_.pos += n;
    stored_left_ -= uint32_t(n);
  }
  if (stored_left_ == 0) {
    mode_ = last_block_ ? Mode::kTrailer : Mode::kBlockHeader;
    return Flow::kGoOn;
  }
  if (pos_ < stop_at) return Flow::kNeedInput;
  return pos_ >= room_end ? Flow::kFull : Flow::kGoOn;
}

Inflater::Flow Inflater::read_zlib_header() {
  if (!in_.have(16)) return Flow::kNeedInput;
  const unsigned cmf = in_.peek(8), flags = in_.peek(16) >> 8;
  // In zlib's order of checks.
  if ((cmf << 8 | flags) % kHeaderCheckDivisor != 0) return broken_after(16, Refusal::kHeaderCheck);
  if ((cmf & 15) != kMethodDeflate) return broken_after(16, Refusal::kMethod);
  if ((cmf >> 4) > kMaxWindowField) return broken_after(16, Refusal::kWindowSize);
  if (flags & kPresetDictionary) {  // never given: its id is read first
    if (!in_.have(48)) return Flow::kNeedInput;
    return broken_after(48, Refusal::kDictionary);
  }
  in_.drop(16);
  mode_ = Mode::kBlockHeader;
  return Flow::kGoOn;
}

Inflater::Flow Inflater::read_block_header() {
  if (!in_.have(3)) return Flow::kNeedInput;
  last_block_ = in_.peek(1);
  const unsigned type = in_.peek(3) >> 1;
  in_.drop(3);
  switch (type) {
    case kStoredBlock:
      in_.drop(in_.count & 7);
      mode_ = Mode::kStoredLengths;
      break;
    case kFixedBlock:
      lit_codes_ = fixed_tables().litlen.data();
      dist_codes_ = fixed_tables().dist.data();
      mode_ = Mode::kCodes;
      break;
    case kDynamicBlock:
      mode_ = Mode::kTableSizes;
      break;
    default:
      return broken(Refusal::kBlockType);
  }
  return Flow::kGoOn;
}

Inflater::Flow Inflater::read_stored_lengths() {
  if (!in_.have(32)) return Flow::kNeedInput;
  const uint32_t length = in_.peek(16), complement = in_.peek(32) >> 16;
  if (length != (complement ^ 0xFFFF)) return broken_after(32, Refusal::kStoredLengths);
  in_.drop(32);
  stored_left_ = length;
  mode_ = Mode::kStored;
  return Flow::kGoOn;
}

Inflater::Flow Inflater::read_table_sizes() {
  constexpr unsigned kBits = kHlitBits + kHdistBits + kHclenBits;
  if (!in_.have(kBits)) return Flow::kNeedInput;
  nlen_ = in_.peek(kHlitBits) + kFirstLength;
  ndist_ = (in_.peek(kHlitBits + kHdistBits) >> kHlitBits) + 1;
  ncode_ = (in_.peek(kBits) >> (kHlitBits + kHdistBits)) + 4;
  in_.drop(kBits);
  if (nlen_ > kMaxLitLenSymbols || ndist_ > kMaxDistSymbols) {
    return broken(Refusal::kTableCounts);
  }
  have_lens_ = 0;
  mode_ = Mode::kCodeLengthLengths;
  return Flow::kGoOn;
}

Inflater::Flow Inflater::read_code_length_lengths() {
  for (; have_lens_ < ncode_; ++have_lens_) {
    if (!in_.have(kCodeLengthLengthBits)) return Flow::kNeedInput;
    lens_[kCodeLengthOrder[have_lens_]] = uint8_t(in_.peek(kCodeLengthLengthBits));
    in_.drop(kCodeLengthLengthBits);
  }
  for (unsigned i = ncode_; i < kCodeLengthOrder.size(); ++i) lens_[kCodeLengthOrder[i]] = 0;
  if (!build_table({lens_, kCodeLengthOrder.size()}, Code::kCodeLengths, kCodeLengthRoot,
                   code_lengths_)) {
    return broken(Refusal::kCodeLengthCode);
  }
  have_lens_ = 0;
  mode_ = Mode::kCodeLengths;
  return Flow::kGoOn;
}

Inflater::Flow Inflater::read_code_lengths() {
  const unsigned total = nlen_ + ndist_;
  while (have_lens_ < total) {
    if (in_.count < kMaxCodeLengthBits + 7) in_.fill();  // a code and its repeat count
    const Entry e = code_lengths_[in_.peek(kCodeLengthRoot)];
    if (e.bits > in_.count) return Flow::kNeedInput;
    const unsigned symbol = e.value;
    if (symbol < kRepeatPrevious) {
      in_.drop(e.bits);
      lens_[have_lens_++] = uint8_t(symbol);
      continue;
    }
    const unsigned extra = symbol == kRepeatPrevious ? 2 : symbol == kRepeatZeros ? 3 : 7;
    if (e.bits + extra > in_.count) return Flow::kNeedInput;
    if (symbol == kRepeatPrevious && have_lens_ == 0) {
      return broken_after(e.bits + extra, Refusal::kRepeatWithoutLength);
    }
    const unsigned repeat =
        (symbol == kRepeatManyZeros ? 11 : 3) + unsigned((in_.bits >> e.bits) & mask(extra));
    in_.drop(e.bits + extra);
    if (have_lens_ + repeat > total) return broken(Refusal::kLengthsOverrun);
    const uint8_t length = symbol == kRepeatPrevious ? lens_[have_lens_ - 1] : 0;
    std::fill_n(lens_ + have_lens_, repeat, length);
    have_lens_ += repeat;
  }
  if (const Refusal why = build_dynamic_tables(); why != Refusal::kNone) return broken(why);
  mode_ = Mode::kCodes;
  return Flow::kGoOn;
}

Inflater::Refusal Inflater::build_dynamic_tables() {
  if (lens_[kEndOfBlock] == 0) return Refusal::kNoEndOfBlock;
  if (!build_table({lens_, nlen_}, Code::kLitLen, kLitRoot, litlen_)) return Refusal::kLitLenCode;
  if (!build_table({lens_ + nlen_, ndist_}, Code::kDist, kDistRoot, dist_)) {
    return Refusal::kDistCode;
  }
  lit_codes_ = litlen_.data();
  dist_codes_ = dist_.data();
  return Refusal::kNone;
}

void Inflater::give_back_whole_bytes() {
  const size_t bytes = std::min(size_t(in_.count >> 3), in_.pos);
  in_.pos -= bytes;
  in_.count -= unsigned(8 * bytes);
}

size_t Inflater::deliver(std::span<uint8_t> out) {
  const size_t n = std::min(out.size(), pos_ - delivered_);
  if (n) std::memcpy(out.data(), window_.data() + delivered_, n);
  delivered_ += n;
  return n;
}

// Once past the middle of its span, the window keeps only the history and
// what is not delivered yet.
void Inflater::make_room() {
  if (pos_ < kHistory + kSpan / 2) return;
  const size_t shift = std::min(delivered_, pos_ - kHistory);
  std::memmove(window_.data(), window_.data() + shift, pos_ - shift);
  pos_ -= shift;
  delivered_ -= shift;
  dropped_ += shift;
}

}  // namespace pc

/*
 * Builds a random zlib stream together with the bytes its blocks encode, drawing its choices from
 * the caller's function. For a compressed block, symbols() first picks literals and matches,
 * growing data_ at once because later matches copy from it; then fixed() or dynamic() settles the
 * code lengths and codes() writes the list. data_ and the bit writer carry over from block to
 * block, so matches can reach into earlier blocks and a block can begin inside a byte.
 */
#include "support/deflate_generator.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <queue>
#include <utility>

#include "pc/deflate_format.h"
#include "support/bit_writer.h"

namespace inflate_oracle {

namespace {

using namespace pc::deflate;
using test_support::canonical_codes;
using Bytes = std::vector<uint8_t>;
using Choose = std::function<uint32_t(uint32_t)>;

// A literal (distance 0) or a match.
struct Symbol {
  uint16_t value;  // the literal or the length
  uint16_t distance;
};

unsigned length_symbol(unsigned length) {
  // Picks the last base not above the length; codes() writes the remainder as extra bits.
  unsigned s = 0;
  while (s + 1 < kLengthBase.size() && kLengthBase[s + 1] <= length) ++s;
  return s;
}
unsigned distance_symbol(unsigned distance) {
  unsigned s = 0;
  while (s + 1 < kDistBase.size() && kDistBase[s + 1] <= distance) ++s;
  return s;
}

// Huffman code lengths for the counts, none longer than `limit`: counts are
// flattened until the tree is shallow enough. Unused symbols get 0.
std::vector<uint8_t> lengths_for(std::vector<uint32_t> counts, unsigned limit) {
  for (;;) {
    std::vector<uint8_t> lengths(counts.size(), 0);
    using Node = std::pair<uint64_t, int>;  // weight, node
    std::priority_queue<Node, std::vector<Node>, std::greater<>> queue;
    std::vector<int> parent(counts.size(), -1);
    for (size_t i = 0; i < counts.size(); ++i) {
      if (counts[i]) queue.push({counts[i], int(i)});
    }
    if (queue.size() == 1) {
      // A lone leaf has depth 0, which would read as unused, so it gets length 1.
      lengths[size_t(queue.top().second)] = 1;
      return lengths;
    }
    while (queue.size() > 1) {
      auto [wa, a] = queue.top();
      queue.pop();
      auto [wb, b] = queue.top();
      queue.pop();
      // Joined nodes are numbered after the symbols, so one parent array serves both, and a root
      // keeps parent -1.
      const int joined = int(parent.size());
      parent.push_back(-1);
      parent[size_t(a)] = parent[size_t(b)] = joined;
      queue.push({wa + wb, joined});
    }
    unsigned longest = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
      if (!counts[i]) continue;
      unsigned depth = 0;
      for (int n = int(i); parent[size_t(n)] >= 0; n = parent[size_t(n)]) ++depth;
      lengths[i] = uint8_t(depth);
      longest = std::max(longest, depth);
    }
    if (longest <= limit) return lengths;
    // Halving draws the counts together, while the + 1 keeps used symbols above zero: 1000 becomes
    // 501, and 1 stays 1. Repeated, it leaves ones and twos, whose tree is nearly balanced.
    for (uint32_t& c : counts) c = c ? c / 2 + 1 : 0;
  }
}

// Random counts: a few favourites, so that code lengths vary widely.
uint32_t skewed_count(const Choose& next) {
  switch (next(4)) {
    case 0:
      return 0;
    case 1:
      return 1 + next(4);
    case 2:
      return 1 + next(300);
    default:
      // Powers of two make deep trees: weights 1, 1, 2, 4, 8 give depths 4, 4, 3, 2, 1.
      return 1u << next(16);
  }
}

class Generator {
 public:
  explicit Generator(const Choose& next) : next_(next) {}

  GeneratedStream run() {
    const unsigned cinfo = next_(4) == 0 ? next_(8) : 7;
    const unsigned cmf = cinfo << 4 | 8, level = next_(4);
    const unsigned flags = level << 6;
    out_.bits(cmf, 8);
    // The two header bytes, read as a big-endian number, must divide by 31: 0x7800 leaves 30, so 1
    // is added. The outer % 31 turns 31 into 0 when nothing is missing.
    out_.bits(flags + (31 - (cmf << 8 | flags) % 31) % 31, 8);
    const unsigned blocks = 1 + (next_(3) == 0 ? next_(30) : next_(4));
    for (unsigned b = 0; b < blocks; ++b) block(b + 1 == blocks);
    out_.align();
    uint32_t check = uint32_t(adler32(1, data_.data(), uInt(data_.size())));
    // A draw of 0 flips one bit of the checksum, while data still holds the bytes the blocks
    // encode.
    if (next_(8) == 0) check ^= 1u << next_(32);
    for (int shift = 24; shift >= 0; shift -= 8) out_.bits((check >> shift) & 0xFF, 8);
    // Moving data_ out uses the generator up: run() serves a single call.
    GeneratedStream generated{out_.done(), std::move(data_)};
    if (next_(2)) {
      for (uint32_t n = 1 + next_(16); n > 0; --n) generated.stream.push_back(uint8_t(next_(256)));
    }
    return generated;
  }

 private:
  void block(bool last) {
    out_.bits(last, 1);
    switch (next_(6)) {
      case 0:
        return stored();
      case 1:
        out_.bits(1, 2);
        return fixed(symbols());
      default:
        out_.bits(2, 2);
        return dynamic(symbols());
    }
  }

  void stored() {
    out_.bits(0, 2);
    out_.align();
    const uint32_t length = next_(4) == 0 ? 0 : next_(8) == 0 ? next_(65536) : next_(300);
    out_.bits(length, 16);
    // The length is followed by its complement in 16 bits: 5 gives 0xFFFA.
    out_.bits(length ^ 0xFFFF, 16);
    for (uint32_t i = 0; i < length; ++i) {
      const uint8_t byte = uint8_t(next_(256));
      out_.bits(byte, 8);
      data_.push_back(byte);
    }
  }

  // The block's literals and matches, appended to the data as they go.
  std::vector<Symbol> symbols() {
    std::vector<Symbol> list;
    const unsigned count = next_(5) == 0 ? next_(4) : next_(400);
    const unsigned alphabet = 1 + next_(256);
    const unsigned match_share = next_(8);
    for (unsigned i = 0; i < count; ++i) {
      // A match needs a byte to copy, so the first symbol is a literal while data_ is empty. A
      // share of 0 gives no matches, and 7 gives one for seven of the eight draws.
      if (!data_.empty() && next_(8) < match_share) {
        list.push_back(match());
      } else {
        const uint8_t literal = uint8_t(next_(alphabet));
        list.push_back({literal, 0});
        data_.push_back(literal);
      }
    }
    return list;
  }

  Symbol match() {
    const size_t reach = std::min<size_t>(data_.size(), 32768);
    unsigned distance;
    switch (next_(5)) {
      case 0:
        distance = unsigned(reach);  // as far as it goes
        break;
      case 1:
        distance = std::min<unsigned>(unsigned(reach), 1 + next_(8));
        break;
      default:
        distance = 1 + next_(uint32_t(reach));
    }
    const unsigned length = next_(3) == 0 ? 258 - next_(3) : 3 + next_(next_(2) ? 20 : 256);
    // Byte by byte, since a match may overlap its own output: after "ab", distance 2 and length 5
    // append "ababa".
    for (unsigned i = 0; i < length; ++i) {
      const uint8_t byte = data_[data_.size() - distance];
      data_.push_back(byte);
    }
    return {uint16_t(length), uint16_t(distance)};
  }

  void fixed(const std::vector<Symbol>& list) {
    // Symbols 286 and 287 are never sent but count as 8-bit codes: with 152 of those, the 9-bit
    // codes start at (48 + 152) << 1 = 400; leaving the two out would shift them to 396.
    std::vector<uint8_t> lit(288, 8), dist(30, 5);
    std::fill(lit.begin() + 144, lit.begin() + 256, 9);
    std::fill(lit.begin() + 256, lit.begin() + 280, 7);
    codes(list, lit, dist);
  }

  void dynamic(const std::vector<Symbol>& list) {
    // Counts from the symbols used, skewed at random, plus codes for unused
    // symbols now and then.
    std::vector<uint32_t> lit_counts(286, 0), dist_counts(30, 0);
    for (const Symbol& s : list) {
      if (s.distance == 0) {
        lit_counts[s.value] += 1;
      } else {
        lit_counts[257 + length_symbol(s.value)] += 1;
        dist_counts[distance_symbol(s.distance)] += 1;
      }
    }
    // The block ends with symbol 256, so it must have a code even when the list is empty.
    lit_counts[256] = 1;
    for (uint32_t& c : lit_counts) c = c ? c * (1 + next_(4)) + skewed_count(next_) : 0;
    for (uint32_t n = next_(4) ? 0 : next_(50); n > 0; --n) lit_counts[next_(286)] += 1;
    for (uint32_t& c : dist_counts) c = c ? c + skewed_count(next_) : 0;
    if (next_(6) == 0) dist_counts[next_(30)] += 1;
    std::vector<uint8_t> lit = lengths_for(lit_counts, 15), dist = lengths_for(dist_counts, 15);
    // Trailing zero lengths are left out, but the header fields can't express fewer than 257 and
    // 1. With no distance code at all, one zero length is sent.
    unsigned nlen = 286, ndist = 30;
    while (nlen > 257 && lit[nlen - 1] == 0) --nlen;
    while (ndist > 1 && dist[ndist - 1] == 0) --ndist;
    lit.resize(nlen);
    dist.resize(ndist);
    write_code_lengths(lit, dist);
    // Back to full size once the header is written from the trimmed sizes; added zeros change no
    // code.
    lit.resize(288, 0);
    dist.resize(30, 0);
    codes(list, lit, dist);
  }

  // The lengths of both codes, run-length coded at random, under a code
  // length code of their own.
  void write_code_lengths(const std::vector<uint8_t>& lit, const std::vector<uint8_t>& dist) {
    // Joined, so that a run can cross from the literal lengths into the distance lengths.
    std::vector<uint8_t> all(lit);
    all.insert(all.end(), dist.begin(), dist.end());
    std::vector<std::pair<uint8_t, uint8_t>> runs;  // symbol, extra
    for (size_t i = 0; i < all.size();) {
      size_t same = 1;
      while (i + same < all.size() && all[i + same] == all[i]) ++same;
      if (all[i] == 0 && same >= 3 && next_(4)) {
        const size_t n = std::min<size_t>(same, 138);
        runs.push_back(n <= 10 ? std::pair{uint8_t(17), uint8_t(n - 3)}
                               : std::pair{uint8_t(18), uint8_t(n - 11)});
        i += n;
      } else if (i > 0 && all[i] == all[i - 1] && same >= 3 && next_(4)) {
        // Symbol 16 repeats the length before it 3 to 6 times, so it can't come first. Five 8s can
        // become an 8 and then a 16 with extra 1.
        const size_t n = std::min<size_t>(same, 6);
        runs.push_back({16, uint8_t(n - 3)});
        i += n;
      } else {
        runs.push_back({all[i], 0});
        ++i;
      }
    }
    std::vector<uint32_t> counts(19, 0);
    for (auto [symbol, extra] : runs) counts[symbol] += 1;
    // A code length code needs two codes at least to be complete.
    if (std::count_if(counts.begin(), counts.end(), [](uint32_t c) { return c != 0; }) < 2) {
      counts[counts[0] ? 1 : 0] += 1;
    }
    for (uint32_t& c : counts) c = c ? c + skewed_count(next_) : 0;
    // Each of these lengths is sent in 3 bits, hence the limit of 7.
    const std::vector<uint8_t> lengths = lengths_for(counts, 7);
    const std::vector<uint32_t> codes = canonical_codes(lengths);
    // Trailing zeros in the sending order are dropped, but at least four lengths stay, as the
    // count is sent as ncode - 4.
    unsigned ncode = 19;
    while (ncode > 4 && lengths[kCodeLengthOrder[ncode - 1]] == 0) --ncode;
    out_.bits(unsigned(lit.size()) - 257, 5);
    out_.bits(unsigned(dist.size()) - 1, 5);
    out_.bits(ncode - 4, 4);
    for (unsigned i = 0; i < ncode; ++i) out_.bits(lengths[kCodeLengthOrder[i]], 3);
    for (auto [symbol, extra] : runs) {
      out_.code(codes[symbol], lengths[symbol]);
      if (symbol >= 16) out_.bits(extra, symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
    }
  }

  void codes(const std::vector<Symbol>& list, const std::vector<uint8_t>& lit,
             const std::vector<uint8_t>& dist) {
    const std::vector<uint32_t> lit_codes = canonical_codes(lit),
                                dist_codes = canonical_codes(dist);
    for (const Symbol& s : list) {
      if (s.distance == 0) {
        out_.code(lit_codes[s.value], lit[s.value]);
        continue;
      }
      const unsigned ls = length_symbol(s.value), ds = distance_symbol(s.distance);
      out_.code(lit_codes[257 + ls], lit[257 + ls]);
      out_.bits(s.value - kLengthBase[ls], kLengthExtra[ls]);
      out_.code(dist_codes[ds], dist[ds]);
      out_.bits(s.distance - kDistBase[ds], kDistExtra[ds]);
    }
    out_.code(lit_codes[256], lit[256]);
  }

  const Choose& next_;
  test_support::BitWriter out_;
  Bytes data_;
};

}  // namespace

GeneratedStream generate_stream(const Choose& next) { return Generator(next).run(); }

}  // namespace inflate_oracle

// The inflater against zlib: the same output for every stream, whole,
// damaged or cut, however the input and the room are split.
#include "pc/inflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/bit_writer.h"
#include "support/zlib_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_support::BitWriter;

// The inflater fed `piece` input bytes and `room` output bytes a call, the
// input offered again from where the last call stopped taking it.
Bytes inflate_in_pieces(const Bytes& stream, size_t piece, size_t room) {
  pc::Inflater inflater;
  Bytes output;
  Bytes out(room);
  size_t pos = 0;
  while (!inflater.finished()) {
    const size_t offered = std::min(piece, stream.size() - pos);
    const auto progress = inflater.run({stream.data() + pos, offered}, out);
    EXPECT_LE(progress.taken, offered);
    EXPECT_LE(progress.produced, room);
    output.insert(output.end(), out.begin(), out.begin() + long(progress.produced));
    pos += progress.taken;
    if (progress.taken == 0 && progress.produced == 0 && !inflater.finished()) {
      EXPECT_EQ(pos, stream.size()) << "no progress while input is left";
      break;
    }
  }
  return output;
}

Bytes deflate_with(const Bytes& data, int level, int window_bits, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, uLong(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  // Half with a sync flush between, for an empty stored block and a byte
  // boundary inside the stream.
  z.avail_in = uInt(data.size() / 2);
  EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
  z.avail_in = uInt(data.size() - data.size() / 2);
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Pictures' bytes of several kinds: noise, smooth ramps, long runs, text.
std::vector<Bytes> sample_data() {
  std::mt19937 random(7);
  std::vector<Bytes> samples;
  Bytes noise(150000);
  for (uint8_t& b : noise) b = uint8_t(random());
  samples.push_back(noise);
  Bytes ramps(300000);
  for (size_t i = 0; i < ramps.size(); ++i) ramps[i] = uint8_t((i % 5121) / 7 + (random() & 3));
  samples.push_back(ramps);
  Bytes runs;
  while (runs.size() < 200000) runs.insert(runs.end(), random() % 700, uint8_t(random() % 3));
  samples.push_back(runs);
  const std::string words = "the quick brown fox jumps over the lazy dog ";
  Bytes text;
  while (text.size() < 100000) text.push_back(uint8_t(words[random() % words.size()]));
  samples.push_back(text);
  samples.push_back({});
  return samples;
}

struct Split {
  size_t piece, room;
};
constexpr Split kSplits[] = {{8192, 5121}, {1, 5121},         {7, 3},
                             {8192, 1},    {100000, 1 << 20}, {3, 258}};

TEST(Inflater, EveryValidStreamGivesItsDataWhateverTheSplit) {
  struct Setting {
    int level, window_bits, strategy;
  };
  const Setting settings[] = {{9, 15, Z_DEFAULT_STRATEGY},
                              {1, 15, Z_DEFAULT_STRATEGY},
                              {0, 15, Z_DEFAULT_STRATEGY},
                              {6, 9, Z_FILTERED},
                              {6, 15, Z_HUFFMAN_ONLY},
                              {6, 15, Z_RLE},
                              {6, 12, Z_FIXED}};
  for (const Bytes& data : sample_data()) {
    for (const Setting& s : settings) {
      const Bytes stream = deflate_with(data, s.level, s.window_bits, s.strategy);
      for (const Split& split : kSplits) {
        if (split.piece < 8 && data.size() > 150000) continue;  // slow and adds nothing
        EXPECT_EQ(inflate_in_pieces(stream, split.piece, split.room), data)
            << data.size() << " bytes, level " << s.level << ", strategy " << s.strategy
            << ", pieces " << split.piece << "/" << split.room;
      }
    }
  }
}

// Damaged and cut copies of real streams end where zlib's output ends, to
// the byte: never more, never less.
TEST(Inflater, DamagedStreamsGiveExactlyZlibsOutput) {
  std::mt19937 random(11);
  const std::vector<Bytes> data = sample_data();
  int broken = 0;
  for (int round = 0; round < 1500; ++round) {
    const Bytes& source = data[size_t(round) % (data.size() - 1)];
    const Bytes part(source.begin(), source.begin() + long(source.size() / 8));
    Bytes stream =
        deflate_with(part, 1 + round % 9, 15, round % 7 == 0 ? Z_FIXED : Z_DEFAULT_STRATEGY);
    switch (round % 4) {
      case 0:  // a few flipped bits
        for (int i = 0, n = 1 + int(random() % 3); i < n; ++i) {
          stream[random() % stream.size()] ^= uint8_t(1u << (random() % 8));
        }
        break;
      case 1:  // a byte written over, in the first block's header most often
        stream[random() % std::min<size_t>(stream.size(), round % 8 ? 64 : stream.size())] =
            uint8_t(random());
        break;
      case 2:  // cut short
        stream.resize(random() % stream.size());
        break;
      default:  // a byte lost
        stream.erase(stream.begin() + long(random() % stream.size()));
    }
    const test_support::ZlibInflated expected = test_support::zlib_inflate(stream);
    broken += !expected.message.empty();
    const Split split = kSplits[size_t(round) % 3];
    ASSERT_EQ(inflate_in_pieces(stream, split.piece, split.room), expected.output)
        << "round " << round << ": zlib said \"" << expected.message << "\"";
  }
  EXPECT_GT(broken, 500);  // the damage reached zlib's checks
}

// A final dynamic block's header for the given literal/length and distance
// code lengths, each length sent with a four-bit code length code.
void dynamic_header(BitWriter& w, const std::vector<uint8_t>& lit,
                    const std::vector<uint8_t>& dist) {
  w.bits(1, 1).bits(2, 2);
  w.bits(uint32_t(lit.size() - 257), 5).bits(uint32_t(dist.size() - 1), 5).bits(15, 4);
  const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (uint8_t symbol : order) w.bits(symbol < 16 ? 4 : 0, 3);
  for (uint8_t l : lit) w.code(l, 4);
  for (uint8_t l : dist) w.code(l, 4);
}

struct Code {
  std::vector<uint8_t> lengths;
  std::vector<uint32_t> codes;
  explicit Code(std::vector<uint8_t> l)
      : lengths(std::move(l)), codes(test_support::canonical_codes(lengths)) {}
  void put(BitWriter& w, unsigned symbol) const { w.code(codes[symbol], lengths[symbol]); }
};

Code lit_code(std::initializer_list<std::pair<unsigned, uint8_t>> lengths) {
  std::vector<uint8_t> l(257);
  for (auto [symbol, length] : lengths) {
    if (symbol >= l.size()) l.resize(symbol + 1);
    l[symbol] = length;
  }
  return Code(l);
}

BitWriter zlib_stream() {
  BitWriter w;
  w.bits(0x78, 8).bits(0x01, 8);
  return w;
}

// "hi" in a fixed block that is not the last.
void fixed_hi(BitWriter& w) {
  w.bits(0, 1).bits(1, 2);
  w.code(0x30 + 'h', 8).code(0x30 + 'i', 8).code(0, 7);
}

struct Crafted {
  const char* name;
  Bytes stream;
  const char* zlib_says;  // nullptr: a valid stream
};

std::vector<Crafted> crafted_streams() {
  std::vector<Crafted> cases;
  {  // an incomplete literal/length code: refused, though every code used is in it
    BitWriter w = zlib_stream();
    fixed_hi(w);
    const Code lit = lit_code({{'A', 2}, {256, 2}});
    dynamic_header(w, lit.lengths, {1});
    lit.put(w, 'A');
    lit.put(w, 'A');
    lit.put(w, 256);
    cases.push_back({"incomplete literal code", w.done(), "invalid literal/lengths set"});
  }
  {  // no distance codes at all: fine while no match comes
    BitWriter w = zlib_stream();
    const Code lit = lit_code({{'A', 1}, {256, 1}});
    dynamic_header(w, lit.lengths, {0});
    for (int i = 0; i < 3; ++i) lit.put(w, 'A');
    lit.put(w, 256);
    cases.push_back({"no distance code, no match", w.done(), nullptr});
  }
  for (bool hole : {false, true}) {  // one one-bit distance code, and its other half
    BitWriter w = zlib_stream();
    const Code lit = lit_code({{'A', 2}, {256, 2}, {257, 1}});
    dynamic_header(w, lit.lengths, {1});
    lit.put(w, 'A');
    lit.put(w, 257);
    w.code(hole ? 1 : 0, 1);
    lit.put(w, 256);
    cases.push_back({hole ? "the missing distance code" : "a lone distance code", w.done(),
                     hole ? "invalid distance code" : nullptr});
  }
  {  // a code length code without codes: every length reads as zero
    BitWriter w = zlib_stream();
    fixed_hi(w);
    w.bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4).bits(0, 12);
    for (int i = 0; i < 258; ++i) w.bits(0, 1);
    cases.push_back({"no code length code", w.done(), "invalid code -- missing end-of-block"});
  }
  {  // a fixed code without a symbol
    BitWriter w = zlib_stream();
    fixed_hi(w);
    w.bits(1, 1).bits(1, 2).code(0xC0 + 6, 8);
    cases.push_back({"literal/length 286", w.done(), "invalid literal/length code"});
  }
  {
    BitWriter w = zlib_stream();
    fixed_hi(w);
    w.bits(1, 1).bits(1, 2).code(1, 7).code(30, 5);
    cases.push_back({"distance 30", w.done(), "invalid distance code"});
  }
  {
    BitWriter w = zlib_stream();
    fixed_hi(w);
    w.bits(1, 1).bits(1, 2).code(1, 7).code(2, 5);  // three bytes from three back
    cases.push_back({"a match before the start", w.done(), "invalid distance too far back"});
  }
  {
    BitWriter w = zlib_stream();
    fixed_hi(w);
    w.bits(1, 1).bits(0, 2).bytes({3, 0, 0xFC, 0xFE, 'a', 'b', 'c'});
    cases.push_back({"stored lengths that disagree", w.done(), "invalid stored block lengths"});
  }
  {
    BitWriter w = zlib_stream();
    fixed_hi(w);
    w.bits(1, 1).bits(3, 2);
    cases.push_back({"block type 3", w.done(), "invalid block type"});
  }
  {
    BitWriter w = zlib_stream();
    w.bits(1, 1).bits(2, 2).bits(30, 5).bits(0, 5).bits(0, 4);  // 287 literal/length codes
    cases.push_back({"table counts", w.done(), "too many length or distance symbols"});
  }
  {  // a code length code of one one-bit code
    BitWriter w = zlib_stream();
    w.bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4).bits(1, 3).bits(0, 9);
    cases.push_back({"incomplete code length code", w.done(), "invalid code lengths set"});
  }
  {  // code length codes 0 (0) and 16 (1): a repeat comes first
    BitWriter w = zlib_stream();
    w.bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4).bits(1, 3).bits(0, 6).bits(1, 3);
    w.code(1, 1).bits(0, 2);
    cases.push_back({"a repeat first", w.done(), "invalid bit length repeat"});
  }
  {  // code length codes 0 (0) and 18 (1): 138 zeros twice, past 258 lengths
    BitWriter w = zlib_stream();
    w.bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4).bits(0, 6).bits(1, 3).bits(1, 3);
    w.code(1, 1).bits(127, 7).code(1, 1).bits(127, 7);
    cases.push_back({"lengths past the counts", w.done(), "invalid bit length repeat"});
  }
  {
    BitWriter w = zlib_stream();
    const Code lit = lit_code({{'A', 1}, {256, 1}});
    dynamic_header(w, lit.lengths, {1, 1, 1});
    cases.push_back({"over-subscribed distance code", w.done(), "invalid distances set"});
  }
  cases.push_back({"header check", {0x78, 0x02, 0x03, 0x00}, "incorrect header check"});
  cases.push_back({"compression method", {0x77, 0x09, 0x03, 0x00}, "unknown compression method"});
  cases.push_back({"window size", {0x88, 0x1C, 0x03, 0x00}, "invalid window size"});
  cases.push_back(
      {"preset dictionary", {0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00}, "needs a dictionary"});
  return cases;
}

// Each of zlib's verdicts, shown on a stream made to meet it.
TEST(Inflater, RefusesWhatZlibRefusesAndAcceptsWhatItAccepts) {
  for (const Crafted& c : crafted_streams()) {
    const test_support::ZlibInflated expected = test_support::zlib_inflate(c.stream);
    ASSERT_EQ(expected.message, c.zlib_says ? c.zlib_says : "") << c.name;
    for (const Split& split : kSplits) {
      EXPECT_EQ(inflate_in_pieces(c.stream, split.piece, split.room), expected.output) << c.name;
    }
  }
}

// Each refusal is named, and the name is zlib's message for the same stream.
TEST(Inflater, NamesEachRefusalAsZlibDoes) {
  using Refusal = pc::Inflater::Refusal;
  const std::map<std::string, std::set<Refusal>> zlib_names{
      {"", {Refusal::kNone}},
      {"incorrect header check", {Refusal::kHeaderCheck}},
      {"unknown compression method", {Refusal::kMethod}},
      {"invalid window size", {Refusal::kWindowSize}},
      {"needs a dictionary", {Refusal::kDictionary}},
      {"invalid block type", {Refusal::kBlockType}},
      {"invalid stored block lengths", {Refusal::kStoredLengths}},
      {"too many length or distance symbols", {Refusal::kTableCounts}},
      {"invalid code lengths set", {Refusal::kCodeLengthCode}},
      {"invalid bit length repeat", {Refusal::kRepeatWithoutLength, Refusal::kLengthsOverrun}},
      {"invalid code -- missing end-of-block", {Refusal::kNoEndOfBlock}},
      {"invalid literal/lengths set", {Refusal::kLitLenCode}},
      {"invalid distances set", {Refusal::kDistCode}},
      {"invalid literal/length code", {Refusal::kInvalidLitLen}},
      {"invalid distance code", {Refusal::kInvalidDistance}},
      {"invalid distance too far back", {Refusal::kTooFarBack}},
  };
  std::set<Refusal> seen;
  for (const Crafted& c : crafted_streams()) {
    const std::string zlib_says = test_support::zlib_inflate(c.stream).message;
    pc::Inflater inflater;
    Bytes out(1000);
    inflater.run(c.stream, out);
    EXPECT_EQ(zlib_names.at(zlib_says).count(inflater.refusal()), 1u)
        << c.name << ": " << pc::Inflater::describe(inflater.refusal());
    seen.insert(inflater.refusal());
  }
  EXPECT_EQ(seen.size(), size_t(Refusal::kTooFarBack) + 1);  // every one of them
}

// Like zlib, it takes no byte past the stream, the trailer included, and
// whole bytes it read ahead of a call that ran out of room go back.
TEST(Inflater, TakesTheStreamToItsLastByteAndNoMore) {
  const Bytes data = sample_data()[1];
  Bytes stream = deflate_with(data, 6, 15, Z_DEFAULT_STRATEGY);
  const size_t length = stream.size();
  stream.insert(stream.end(), 100, 0xEE);
  pc::Inflater inflater;
  Bytes out(5121), output;
  size_t pos = 0;
  while (!inflater.finished()) {
    const auto progress = inflater.run({stream.data() + pos, stream.size() - pos}, out);
    ASSERT_TRUE(progress.taken > 0 || progress.produced > 0);
    output.insert(output.end(), out.begin(), out.begin() + long(progress.produced));
    pos += progress.taken;
  }
  EXPECT_EQ(output, data);
  EXPECT_EQ(pos, length);
  EXPECT_EQ(inflater.run({stream.data() + pos, 100}, out).taken, 0u);
}

}  // namespace

#pragma once
// The numbers of the DEFLATE format (RFC 1951) and of the zlib wrapper
// (RFC 1950), written once for the inflater and for the tests that write
// streams.
#include <array>
#include <cstddef>
#include <cstdint>

namespace pc::deflate {

constexpr size_t kHistory = 32768;  // the farthest a match reaches back
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 258;
constexpr unsigned kMaxCodeBits = 15;       // literal/length and distance codes
constexpr unsigned kMaxCodeLengthBits = 7;  // the code length code
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kFirstLength = 257;       // the symbol of the shortest match
constexpr unsigned kMaxLitLenSymbols = 286;  // in a dynamic header
constexpr unsigned kMaxDistSymbols = 30;
constexpr unsigned kFixedLitLenSymbols = 288;  // 286 and 287 code nothing
constexpr unsigned kFixedDistSymbols = 32;     // 30 and 31 code nothing

// Block types, the two bits after a block's last-block bit.
enum BlockType : unsigned { kStoredBlock = 0, kFixedBlock = 1, kDynamicBlock = 2 };
// A dynamic header's counts: HLIT + 257, HDIST + 1, HCLEN + 4.
constexpr unsigned kHlitBits = 5, kHdistBits = 5, kHclenBits = 4, kCodeLengthLengthBits = 3;
// Code length symbols: 16 repeats the previous length 3 to 6 times, 17 and
// 18 give 3 to 10 and 11 to 138 zeros.
constexpr unsigned kRepeatPrevious = 16, kRepeatZeros = 17, kRepeatManyZeros = 18;

constexpr std::array<uint16_t, 29> kLengthBase{3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                               15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                               67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistBase{
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistExtra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic header gives the code length code's lengths.
constexpr std::array<uint8_t, 19> kCodeLengthOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
static_assert(kLengthBase.size() == kMaxLitLenSymbols - kFirstLength);
static_assert(kDistBase.size() == kMaxDistSymbols);
static_assert(kLengthBase.back() == kMaxMatch && kLengthBase.front() == kMinMatch);

// The zlib wrapper: CMF's method and largest window field, FLG's
// preset-dictionary bit, the check value after the last block.
constexpr unsigned kMethodDeflate = 8;
constexpr unsigned kMaxWindowField = 7;  // a 32 KiB window
constexpr unsigned kPresetDictionary = 0x20;
constexpr unsigned kHeaderCheckDivisor = 31;
constexpr unsigned kTrailerBits = 32;

}  // namespace pc::deflate

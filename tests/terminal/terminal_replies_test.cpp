/*
 * Feeds ReplyReader byte strings as a terminal would send them and checks the two things it
 * yields: the typed keys, returned by feed() and finish(), and the answers, gathered in replies().
 * Colour depth and sixel support are then derived from those answers. Some replies are cut at
 * different points, so state has to carry over between reads, and an unfinished overlong one is
 * handed on to KeyDecoder.
 */
#include "front/terminal/terminal_replies.h"

#include <gtest/gtest.h>

#include "front/terminal/key_decoder.h"

namespace front::terminal {
namespace {

TEST(ReplyReader, KeepsRepliesAndPassesTypedKeysOnInOrder) {
  struct Case {
    std::vector<std::string> chunks;
    std::string typed;
  };
  // Each case carries the same two answers, keyboard flags 15 and device attributes with a 4 for
  // sixels, so the loop can expect the same replies while the typed bytes vary.
  const Case cases[] = {
      {{"\x1b[?15u", "\x1b[?62;4;22c"}, ""},
      {{"a\x1b[?1", "5ub\x1b[A\x1b[?62;4", ";22c"}, "ab\x1b[A"},  // split across reads
      {{"\x1bP1+r524742\x1b\\", "\x1bP0+r\x1b\\q\x1b[?62;4;22c\x1b[?15u"}, "q"},
      {{"\x1bP1+r636f6c6f7273=323536\x1b\\\x1b[?62;4;22c\x1b[?15u"}, ""},
      {{"\x1b[?62;4;22c\x1b[?15u\x1bOP\x1b"}, "\x1bOP\x1b"},  // F1, then Esc left over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.chunks));
    ReplyReader reader;
    std::string typed;
    for (const std::string& chunk : c.chunks) typed += reader.feed(chunk);
    // finish() gives back what feed() still held, such as the lone Esc that ends the last case and
    // could have begun a sequence.
    typed += reader.finish();
    EXPECT_EQ(typed, c.typed);
    EXPECT_EQ(reader.replies().kitty_flags, 15);
    EXPECT_TRUE(reader.replies().device_attributes_seen);
    EXPECT_TRUE(has_sixels(reader.replies()));
  }
}

TEST(ReplyReader, ColoursFromTheTerminalsAnswersBeforeTheFallback) {
  struct Case {
    const char* replies;
    ColourDepth from_environment;
    ColourDepth expected;
  };
  // Names and values are in hex: 524742 is RGB and 323536 is 256. P1 marks a known capability and
  // P0 a refused one, which leaves the fallback; None stays None even when RGB is answered.
  const Case cases[] = {
      {"\x1bP1+r524742\x1b\\", ColourDepth::Indexed16, ColourDepth::Truecolor},  // RGB
      {"\x1bP1+r5463\x1b\\", ColourDepth::Indexed16, ColourDepth::Truecolor},    // Tc
      {"\x1bP1+r636f6c6f7273=3136373737323136\x1b\\", ColourDepth::Indexed16,
       ColourDepth::Truecolor},  // colors=16777216
      {"\x1bP1+r636f6c6f7273=323536\x1b\\", ColourDepth::Indexed16, ColourDepth::Indexed256},
      {"\x1bP1+r636f6c6f7273=3136\x1b\\", ColourDepth::Indexed16, ColourDepth::Indexed16},
      {"\x1bP0+r524742\x1b\\\x1bP0+r\x1b\\", ColourDepth::Indexed16, ColourDepth::Indexed16},
      {"\x1bP1+r52474=\x1b\\", ColourDepth::Indexed16, ColourDepth::Indexed16},  // odd hex
      {"\x1bP1+r524742\x1b\\", ColourDepth::None, ColourDepth::None},
      {"", ColourDepth::Indexed256, ColourDepth::Indexed256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.replies)));
    ReplyReader reader;
    // The attributes 1 and 2 hold no 4, so no case here may report sixels.
    EXPECT_EQ(reader.feed(std::string(c.replies) + "\x1b[?1;2c"), "");
    EXPECT_EQ(colour_depth_from(reader.replies(), c.from_environment), c.expected);
    EXPECT_FALSE(has_sixels(reader.replies()));
  }
}

TEST(ReplyReader, TakesTheSixelGeometryOnlyFromASuccessfulAnswer) {
  struct Case {
    const char* reply;
    std::optional<SixelGeometry> geometry;
  };
  // The first number picks the item, 2 being the geometry, and the second is 0 on success; width
  // and height follow.
  const Case cases[] = {
      {"\x1b[?2;0;1000;1000S", SixelGeometry{1000, 1000}},
      {"\x1b[?2;3;0S", std::nullopt},      // failure
      {"\x1b[?1;0;256S", std::nullopt},    // colour registers, not the geometry
      {"\x1b[?2;0;0;480S", std::nullopt},  // no width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.reply)));
    ReplyReader reader;
    EXPECT_EQ(reader.feed(std::string(c.reply) + "\x1b[?63;4c"), "");
    EXPECT_EQ(reader.replies().sixel_geometry, c.geometry);
    EXPECT_TRUE(has_sixels(reader.replies()));
  }
}

// Fed whole and cut into reads of every length from 1 to 13 bytes.
std::vector<std::vector<std::string>> cuttings(const std::string& bytes) {
  std::vector<std::vector<std::string>> out = {{bytes}};
  // Five bytes in pieces of 2 become reads of 2, 2 and 1, as substr stops at the end.
  for (size_t piece = 1; piece <= 13; ++piece) {
    out.emplace_back();
    for (size_t at = 0; at < bytes.size(); at += piece)
      out.back().push_back(bytes.substr(at, piece));
  }
  return out;
}

TEST(ReplyReader, AnOverlongReplyIsDroppedWholeHoweverItIsCut) {
  // In the second reply 5 bytes of introducer, 505 digits and 2 bytes of terminator make 512.
  const std::string overlong[] = {
      "\x1bP1+r" + std::string(600, '5') + "\x1b\\",
      "\x1bP1+r" + std::string(505, '5') + "\x1b\\",  // its terminator just past the bound
      "\x1b[?" + std::string(700, '1') + "c",
  };
  for (const std::string& reply : overlong) {
    for (const auto& reads : cuttings("a" + reply + "b\x1b[?62;4c")) {
      SCOPED_TRACE(testing::Message() << reply.size() << " bytes in " << reads.size() << " reads");
      ReplyReader reader;
      std::string typed;
      for (const std::string& read : reads) typed += reader.feed(read);
      typed += reader.finish();
      // The keys on both sides survive, and the attributes after them show that the reader is
      // decoding again.
      EXPECT_EQ(typed, "ab");
      EXPECT_TRUE(reader.replies().capabilities.empty());
      EXPECT_TRUE(has_sixels(reader.replies()));
    }
  }
}

// A reply still arriving when the start-up queries end is dropped by the key
// decoder to its end: nothing of it is typed.
TEST(ReplyReader, TheRestOfAnOverlongReplyIsDroppedByTheKeyDecoder) {
  ReplyReader reader;
  EXPECT_EQ(reader.feed("a\x1bP1+r" + std::string(600, '5')), "a");
  EXPECT_EQ(reader.finish(), "");
  // finish() returned nothing of the reply, so only unfinished() tells of it; without the
  // hand-over the decoder would meet the remaining digits as typed keys.
  ASSERT_TRUE(reader.unfinished().active());
  KeyDecoder decoder;
  decoder.drop_rest_of(reader.unfinished());
  KeyDecoder::Decoded typed = decoder.feed(std::string(100, '5') + "\x1b\\b");
  EXPECT_EQ(std::vector<uint8_t>(typed.scan_codes.begin(), typed.scan_codes.end()),
            (std::vector<uint8_t>{0x30, 0xB0}));  // b
}

TEST(CapabilityQuery, NamesTheCapabilityInHex) {
  EXPECT_EQ(capability_query("RGB"), "\x1bP+q524742\x1b\\");
  EXPECT_EQ(capability_query("colors"), "\x1bP+q636f6c6f7273\x1b\\");
}

}  // namespace
}  // namespace front::terminal

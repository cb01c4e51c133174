/*
 * Checks the PNG reader below the level of whole pictures: the Paeth predictor, the undoing of
 * line filters, the chunk reader with the geometry it keeps, and the size reckoning. Tests that
 * touch guest memory or files run inside run_with_file, because the far pointers and the open file
 * belong to the PC of that run; results are copied out or checked before it ends. The chunk tests
 * open the picture, read past its 8-byte signature and allot the chunk buffer before the first
 * read_chunk. The filter tests at the end work on plain host arrays and need no PC.
 */
#include "kwem/png.h"

#include <gtest/gtest.h>

#include <functional>

#include "kwem/memman.h"
#include "kwem/xdos.h"
#include "png_fixtures.h"

namespace {

namespace png = kwem::png;

// The predictor picks whichever of a, b and c lies nearest to a + b - c. For {0, 6, 2} that
// estimate is 4, at distances 4, 2 and 2, so b wins its tie with c. For {3, 5, 4} the estimate is
// 4 itself and c wins outright.
TEST(Png, PaethPredictorTiesGoToAThenB) {
  struct Case {
    int16_t a, b, c, want;
  } cases[] = {{10, 10, 10, 10}, {5, 5, 9, 5}, {0, 6, 2, 6},
               {3, 5, 4, 4},     {7, 0, 0, 7}, {0, 9, 0, 9}};
  for (const Case& c : cases) EXPECT_EQ(png::PaethPredictor(c.a, c.b, c.c), c.want);
}

// Runs getLine on one filtered line (and a prior line) in guest memory.
std::vector<uint8_t> reconstruct(const std::vector<uint8_t>& filtered,
                                 const std::vector<uint8_t>* prior,
                                 std::vector<std::string>* lines) {
  // Filled inside the run, since the guest memory behind the span is that of the run's own PC.
  std::vector<uint8_t> out;
  auto run = png_fixtures::run_with_file({}, [&] {
    // The first byte of a filtered line is its filter type, so the line itself is one byte
    // shorter.
    uint32_t n = uint32_t(filtered.size() - 1);
    pc::FarPtr data = kwem::memman::malloc_wrapper(int32_t(n + 1));
    pc::FarPtr line = kwem::memman::malloc_wrapper(int32_t(n));
    // A null far pointer stands for "no line above", as for the first line of a picture.
    pc::FarPtr last = prior ? kwem::memman::malloc_wrapper(int32_t(n)) : pc::FarPtr{};
    std::ranges::copy(filtered, pc::mem().span(data, n + 1).begin());
    if (prior) std::ranges::copy(*prior, pc::mem().span(last, n).begin());
    // The marker shows which bytes getLine leaves alone: the fourth byte of each pixel must still
    // read 0xEE afterwards.
    pc::mem().fill(line, n, 0xEE);
    png::getLine(data, line, last, int16_t(n / 4));
    auto s = pc::mem().span(line, n);
    out.assign(s.begin(), s.end());
  });
  if (lines) *lines = run.lines;
  return out;
}

// With no line above, b and c count as 0. The output is blue, green, red, so 10, 20, 30 comes out
// as 30, 20, 10. Average then adds half the left pixel: red 2 + 10/2 = 7, green 2 + 20/2 = 12,
// blue 2 + 30/2 = 17. Paeth falls back to the left pixel and matches Sub.
TEST(Png, FirstLinesOfEachFilter) {
  using V = std::vector<uint8_t>;
  struct Case {
    V filtered, want;
  } cases[] = {
      {{0, 10, 20, 30, 40}, {30, 20, 10, 0xEE}},
      {{1, 10, 20, 30, 40, 1, 2, 3, 4}, {30, 20, 10, 0xEE, 33, 22, 11, 0xEE}},
      {{2, 10, 20, 30, 40}, {30, 20, 10, 0xEE}},
      {{3, 10, 20, 30, 40, 2, 2, 2, 0}, {30, 20, 10, 0xEE, 17, 12, 7, 0xEE}},
      {{4, 10, 20, 30, 40, 1, 2, 3, 4}, {30, 20, 10, 0xEE, 33, 22, 11, 0xEE}},
  };
  for (const Case& c : cases) EXPECT_EQ(reconstruct(c.filtered, nullptr, nullptr), c.want);
}

// The sum of both neighbours needs nine bits: 255 + 255 = 510, half is 255, and 1 + 255 wraps to
// 0. A sum cut to eight bits would be 254, half 127, and pixel 1 would come out as 128.
TEST(Png, AverageOf255And255DoesNotOverflow) {
  std::vector<uint8_t> prior = {255, 255, 255, 0, 255, 255, 255, 0};
  // Pixel 0: a = 0, b = 255 -> Filt + 127; pixel 1: a = b = 255 -> Filt + 255.
  auto got = reconstruct({3, 128, 128, 128, 0, 1, 1, 1, 0}, &prior, nullptr);
  EXPECT_EQ(got, (std::vector<uint8_t>{255, 255, 255, 0xEE, 0, 0, 0, 0xEE}));
}

TEST(Png, AnUnknownFilterTypeLeavesTheLineAndSaysSo) {
  std::vector<std::string> lines;
  auto got = reconstruct({5, 1, 2, 3, 4}, nullptr, &lines);
  EXPECT_EQ(got, (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(lines, std::vector<std::string>{"was das: 5"});
}

TEST(Png, Line17OfAFullWidthPictureSplitsPixel85OverTwoBanks) {
  // Lines 0..16 black, line 17 with a marked pixel 85.
  png_fixtures::Image image = png_fixtures::solid_image(1280, 18, 0);
  uint8_t* p = &image.rgba[(17 * 1280 + 85) * 4];
  p[0] = 0x33;  // red
  p[1] = 0x22;  // green
  p[2] = 0x11;  // blue
  auto run = png_fixtures::run_plain_viewer(png_fixtures::encode_png(image));
  ASSERT_EQ(run.framebuffer.size(), 3840u * 1024u);
  EXPECT_EQ(run.framebuffer[0xFFFF], 0x11);   // bank 0, last byte
  EXPECT_EQ(run.framebuffer[0x10000], 0x22);  // bank 1, offsets 0 and 1
  EXPECT_EQ(run.framebuffer[0x10001], 0x33);
  // The picture ends at byte 18 * 3840 - 1 = 69119, still within bank 1.
  EXPECT_EQ(run.mem_bank, 1);
}

TEST(Png, ChunksUpToTheBufferAreReadLongerOnesPassedOver) {
  using png_fixtures::Chunk;
  auto file = png_fixtures::file_of({{"aaAa", std::vector<uint8_t>(8192, 7)},
                                     {"bbBb", std::vector<uint8_t>(8193, 8)},
                                     {"IEND", {}}});
  png_fixtures::run_with_file(file, [] {
    // The explicit length of 21 keeps the closing zero byte in the view, as the path alone has 20
    // characters.
    uint16_t h = kwem::xdos::FileOpen(
        kwem::xtypes::String(std::string_view("a:\\kwem\\flag_M7c.png\0", 21)), 0);
    pc::FarPtr sig = pc::rt::data(8);
    kwem::xdos::FileRead(h, sig, 8);
    EXPECT_TRUE(png::checkSig(sig));
    png::chunk.data = kwem::memman::malloc_wrapper(8192);
    png::read_chunk(h);
    EXPECT_EQ(png::chunk.size, 8192);
    EXPECT_EQ(pc::mem().read8(png::chunk.data + 8191), 7);
    png::read_chunk(h);
    // The size and type of a chunk that is too long are still reported; only its data are skipped,
    // and the file position must land on the next chunk.
    EXPECT_EQ(png::chunk.size, 8193);
    EXPECT_EQ(png::chunk.type_.view(), "bbBb");
    EXPECT_EQ(pc::mem().read8(png::chunk.data + 8191), 7);  // the older bytes stay
    png::read_chunk(h);
    EXPECT_EQ(png::chunk.type_.view(), "IEND");
    EXPECT_EQ(png::chunk.crc32, int32_t(0xAE426082));
  });
}

}  // namespace

namespace {

// Reads the chunks of `file` with read_chunk after its signature; `check`
// runs after each one.
void read_chunks_of(const std::vector<uint8_t>& file, int chunks,
                    const std::function<void()>& check) {
  // `check` runs while the PC is alive, so it may look at the reader's globals and at guest
  // memory.
  png_fixtures::run_with_file(file, [&] {
    uint16_t h = kwem::xdos::FileOpen(
        kwem::xtypes::String(std::string_view("a:\\kwem\\flag_M7c.png\0", 21)), 0);
    kwem::xdos::FileRead(h, pc::rt::data(8), 8);
    png::chunk.data = kwem::memman::malloc_wrapper(8192);
    for (int i = 0; i < chunks; ++i) {
      png::read_chunk(h);
      check();
    }
  });
}

TEST(Png, OnlyAWholeHeaderSetsTheGeometry) {
  using png_fixtures::Chunk;
  auto header =
      png_fixtures::chunks_of(png_fixtures::encode_png(png_fixtures::solid_image(300, 200, 1)))[0];
  auto short_header = header;
  short_header.data.resize(8);
  // An 8-byte IHDR, then a file ending in the middle of a whole one.
  auto file = png_fixtures::file_of({short_header, header});
  // Two bytes fewer leaves the second IHDR's data complete but its CRC cut in half, and even that
  // must not set the geometry.
  file.resize(file.size() - 2);
  read_chunks_of(file, 2, [] {
    EXPECT_EQ(png::width(), 0);
    EXPECT_EQ(png::height(), 0);
    EXPECT_EQ(png::uncompressed_size(), 0);
  });
  read_chunks_of(png_fixtures::file_of({header}), 1, [] {
    EXPECT_EQ(png::width(), 300);
    EXPECT_EQ(png::height(), 200);
    // Each line is one filter type byte and 300 pixels of 4 bytes, 1201 bytes.
    EXPECT_EQ(png::uncompressed_size(), 1201 * 200);
  });
}

TEST(Png, AShortReadLeavesNoOlderBytesForTheNextChunk) {
  // After a whole IHDR the file holds only four bytes that read "IHDR": a
  // length field with no type after it.
  auto header =
      png_fixtures::chunks_of(png_fixtures::encode_png(png_fixtures::solid_image(30, 20, 1)))[0];
  auto file = png_fixtures::file_of({header});
  file.insert(file.end(), {'I', 'H', 'D', 'R'});
  int read = 0;
  read_chunks_of(file, 2, [&] {
    // The first chunk is the good IHDR; the checks concern the second read only.
    if (++read == 1) return;
    EXPECT_EQ(png::chunk.size, 0);
    // If the type of the chunk before stayed in place, this failed read would look like another
    // IHDR. The width read earlier must survive all the same.
    EXPECT_EQ(png::chunk.type_.view(), std::string_view("\0\0\0\0", 4));
    EXPECT_EQ(png::width(), 30);
  });
}

// A line is its pixel bits rounded up to bytes, plus the filter type byte. Ten 1-bit pixels take 2
// + 1 = 3 bytes, and three 16-bit RGB pixels take 18 + 1 = 19. With Adam7 each pass has lines of
// its own, and an empty pass adds no filter bytes, so 5 x 3 comes to 22.
TEST(Png, ImageDataBytesCountEveryPassOfTheRealLineSize) {
  struct Case {
    png::Ihdr header;
    int32_t bytes;
  } cases[] = {
      {{1280, 1024, 8, 6, 0, 0, 0}, 5121 * 1024},
      {{10, 3, 1, 0, 0, 0, 0}, 3 * 3},
      {{3, 2, 16, 2, 0, 0, 0}, 2 * 19},
      // Adam7 of 5 x 3, 8-bit grey: the passes hold (columns x lines) 1x1,
      // 1x1, none (below 5 lines), 1x1, 3x1, 2x2, 5x1.
      {{5, 3, 8, 0, 0, 0, 1}, 2 + 2 + 0 + 2 + 4 + 2 * 3 + 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(png::check_ihdr(c.header), "");
    EXPECT_EQ(png::image_data_bytes(c.header), c.bytes);
  }
}

}  // namespace

namespace {

namespace filter = kwem::png::filter;

TEST(PngFilter, EveryPaethPathAgreesOnRgba8) {
  // The portable path is built everywhere; here it must match the one that
  // unfilter_rgba8 takes on this machine and the general one at 4 bytes a
  // pixel (whose line keeps file order).
  constexpr int kWidth = 97;
  std::vector<uint8_t> data(4 * kWidth), prior(4 * kWidth);
  uint32_t state = 12345;
  for (auto* v : {&data, &prior}) {
    // A fixed start value makes the bytes the same on every run, so a mismatch can be repeated.
    for (uint8_t& b : *v) b = uint8_t((state = state * 1103515245u + 12345u) >> 23);
  }
  for (bool first : {true, false}) {
    const uint8_t* above = first ? nullptr : prior.data();
    std::vector<uint8_t> portable(4 * kWidth, 0xEE), chosen(4 * kWidth, 0xEE), general(4 * kWidth);
    // The RGBA8 paths write blue first and expect the line above in that order too, while the
    // general path keeps red first. Swapping bytes 0 and 2 of each pixel gives it the same line
    // above.
    std::vector<uint8_t> prior_in_file_order(prior);
    for (int x = 0; x < kWidth; ++x)
      std::swap(prior_in_file_order[4 * x], prior_in_file_order[4 * x + 2]);
    filter::paeth_rgba8_portable(data.data(), portable.data(), above, kWidth);
    ASSERT_TRUE(filter::unfilter_rgba8(4, data.data(), chosen.data(), above, kWidth));
    ASSERT_TRUE(filter::unfilter(4, data.data(), general.data(),
                                 above ? prior_in_file_order.data() : nullptr, 4 * kWidth, 4));
    EXPECT_EQ(portable, chosen);
    for (int x = 0; x < kWidth; ++x) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(portable[4 * x + 2 - k], general[4 * x + k]) << x;
      // The fourth byte is never written by the RGBA8 path.
      EXPECT_EQ(portable[4 * x + 3], 0xEE);
    }
  }
}

TEST(PngFilter, PaethAgreesWithThePortablePathAtEveryPixelSize) {
  uint32_t state = 777;
  for (int bpp : {1, 2, 3, 4, 6, 8}) {
    // A line of one pixel has no left neighbour at all; the longer ones exercise the step from
    // pixel to pixel.
    for (int32_t bytes : {bpp, 3 * bpp, 97 * bpp}) {
      std::vector<uint8_t> data(static_cast<size_t>(bytes)), prior(data.size());
      for (auto* v : {&data, &prior}) {
        for (uint8_t& b : *v) b = uint8_t((state = state * 1103515245u + 12345u) >> 23);
      }
      std::vector<uint8_t> portable(data.size()), chosen(data.size());
      filter::paeth_portable(data.data(), portable.data(), prior.data(), bytes, bpp);
      ASSERT_TRUE(filter::unfilter(4, data.data(), chosen.data(), prior.data(), bytes, bpp));
      EXPECT_EQ(portable, chosen) << bpp << " bytes a pixel, " << bytes << " bytes";
    }
  }
}

TEST(PngFilter, AnUnknownTypeLeavesTheLine) {
  std::vector<uint8_t> data(6, 1), line(6, 0xEE);
  EXPECT_FALSE(filter::unfilter(5, data.data(), line.data(), nullptr, 6, 3));
  EXPECT_EQ(line, std::vector<uint8_t>(6, 0xEE));
}

}  // namespace

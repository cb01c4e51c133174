// Both viewers end to end in the PC, with libpng's decode as the oracle.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "kwem/png.h"
#include "kwem/xtypes.h"
#include "pc/pc.h"
#include "png_fixtures.h"

namespace {

using namespace png_fixtures;

struct Case {
  int width, height, filter;
  size_t part;
};

std::string describe(const Case& c) {
  return std::to_string(c.width) + "x" + std::to_string(c.height) + " filter " +
         std::to_string(c.filter) + " parts of " + std::to_string(c.part);
}

const Case kCases[] = {
    {64, 40, 0, 8192},     {64, 40, 1, 8192},     {64, 40, 2, 8192},    {64, 40, 3, 8192},
    {64, 40, 4, 8192},     {64, 40, kAdaptive, 8192},
    {1, 30, kAdaptive, 8192}, {17, 23, 4, 8192},  {1280, 6, kAdaptive, 8192},
    {4000, 3, kAdaptive, 8192}, {300, 1, 4, 8192}, {1, 1, 0, 8192},
    {200, 150, kAdaptive, 1}, {200, 150, 4, 100}, {400, 300, kAdaptive, 8193},
    {400, 300, 3, 65536},
};

bool wrote(const ViewerRun& run, std::string_view text) {
  return std::ranges::any_of(run.lines, [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  });
}

std::string lines_of(const ViewerRun& run) {
  std::string all;
  for (const auto& l : run.lines) all += "[" + l + "]";
  return all;
}

TEST(PlainViewer, ShowsWhatLibpngDecodes) {
  for (const Case& c : kCases) {
    Image image = pattern_image(c.width, c.height, uint32_t(c.width + c.filter));
    Bytes file = rechunked(encode_png(image, c.filter), c.part);
    ViewerRun run = run_plain_viewer(file);
    EXPECT_EQ(run.exit_code, 0) << describe(c) << run.message;
    EXPECT_TRUE(run.lines.empty()) << describe(c) << lines_of(run);
    EXPECT_EQ(screen_difference(run, decode_png(file)), "") << describe(c);
  }
}

TEST(PlainViewer, PassesOverChunksBetweenImageData) {
  Image image = pattern_image(120, 90, 7);
  std::vector<Chunk> between = {{"tEXt", Bytes{'a', 0, 'b'}}, {"zzZz", Bytes(9000, 1)}, {"IEND", {}}};
  for (size_t part : {size_t(100), size_t(8193)}) {
    Bytes file = rechunked(encode_png(image), part, between);
    ViewerRun run = run_plain_viewer(file);
    EXPECT_EQ(screen_difference(run, image), "") << part;
    EXPECT_TRUE(run.lines.empty()) << lines_of(run);
  }
}

TEST(PlainViewer, AFullScreenPictureEndsInBank60) {
  Image image = pattern_image(1280, 1024, 3);
  ViewerRun run = run_plain_viewer(encode_png(image));
  EXPECT_EQ(screen_difference(run, image), "");
  EXPECT_EQ(run.mem_bank, 60);
}

TEST(PlainViewer, ATallOrWidePictureIsClippedToTheScreen) {
  Image tall = pattern_image(16, 1500, 4);
  ViewerRun run = run_plain_viewer(encode_png(tall));
  EXPECT_EQ(screen_difference(run, tall), "");
  Image wide = pattern_image(1500, 5, 5);
  run = run_plain_viewer(encode_png(wide));
  EXPECT_EQ(screen_difference(run, wide), "");
}

TEST(PlainViewer, ASmallBlackImageInTinyChunksDecodesCompletely) {
  // Black but for the very last pixel, which shows only if every byte came.
  Image black = solid_image(64, 64, 0);
  std::fill(black.rgba.end() - 4, black.rgba.end(), 255);
  for (size_t part : {size_t(1), size_t(2), size_t(3)}) {
    ViewerRun run = run_plain_viewer(rechunked(encode_png(black, 0), part));
    EXPECT_TRUE(run.lines.empty()) << part << lines_of(run);
    EXPECT_EQ(screen_difference(run, black), "") << part;
  }
}

TEST(EncryptedViewer, ShowsTheSamePicturesAfterAValidLogin) {
  for (const Case& c : kCases) {
    Image image = pattern_image(c.width, c.height, uint32_t(c.width + c.filter));
    Bytes plain = encode_png(image, c.filter);
    KeyMaterial key = key_material(uint8_t(c.width));
    Bytes file = sealed(plain, key, std::max<size_t>(c.part, 16));
    ViewerRun run = run_encrypted_viewer(file, key);
    EXPECT_EQ(run.exit_code, 0) << describe(c) << run.message;
    EXPECT_TRUE(run.lines.empty()) << describe(c) << lines_of(run);
    EXPECT_EQ(screen_difference(run, decode_png(plain)), "") << describe(c);
  }
}

TEST(EncryptedViewer, TheChainingValueEndsAsTheLastCipherBlockAndTheKeyStays) {
  Image image = pattern_image(50, 50, 9);
  KeyMaterial key = key_material(1);
  Bytes file = sealed(encode_png(image), key, 4096);
  Bytes last_edat;
  for (const Chunk& c : chunks_of(file)) {
    if (c.type == "EDAT") last_edat = c.data;
  }
  ViewerRun run = run_encrypted_viewer(file, key);
  ASSERT_EQ(screen_difference(run, image), "");
  EXPECT_TRUE(std::equal(run.key_after.begin(), run.key_after.begin() + 16, last_edat.end() - 16));
  EXPECT_TRUE(std::equal(run.key_after.begin() + 16, run.key_after.end(), key.begin() + 16));
}

TEST(EncryptedViewer, AWrongKeyShowsNoiseAndEndsCleanly) {
  Image image = pattern_image(50, 50, 9);
  Bytes file = sealed(encode_png(image), key_material(1), 4096);
  KeyMaterial swapped = key_material(1);
  std::rotate(swapped.begin(), swapped.begin() + 16, swapped.end());
  ViewerRun run = run_encrypted_viewer(file, swapped);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(screen_difference(run, image), "");
}

TEST(BothViewers, AFileWithBothKindsShowsOnePictureEach) {
  Image secret = pattern_image(90, 60, 11);
  Image decoy = pattern_image(90, 60, 12);
  Bytes decoy_file = encode_png(decoy);
  KeyMaterial key = key_material(2);
  Bytes file = sealed(encode_png(secret), key, 8192, &decoy_file);
  EXPECT_EQ(screen_difference(run_plain_viewer(file), decoy), "");
  EXPECT_EQ(screen_difference(run_encrypted_viewer(file, key), secret), "");
}

TEST(PlainViewer, AFileWithOnlyEncryptedDataEndsAtTheEndOfTheFile) {
  Bytes file = sealed(encode_png(pattern_image(20, 20, 1)), key_material(3), 8192);
  ViewerRun run = run_plain_viewer(file);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(wrote(run, ": unexpected end of file")) << lines_of(run);
}

}  // namespace

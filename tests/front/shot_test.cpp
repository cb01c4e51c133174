/*
 * Writes shots into a temporary folder and reads them back from disk. The text file is compared
 * line by line as UTF-8, and the PNG is decoded by libpng and held against the renderer's own
 * pixels. The later tests turn to the files themselves: what a shot may replace, what it must
 * refuse to touch, and that neither a finished nor a refused write leaves an extra file behind.
 * Each ShotTest starts from a blank 80x50 screen, which put_text fills before screen() hands it to
 * the writer.
 */
#include "front/shot.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "front/partial_file.h"
#include "front/render.h"
#include "support/temp_folder.h"

namespace {

class ShotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cells_.assign(80 * 50 * 2, 0);
    for (size_t i = 0; i < cells_.size(); i += 2) {
      cells_[i] = ' ';
      cells_[i + 1] = 0x07;
    }
  }

  // Takes code page 437 bytes, not UTF-8, one to a cell. Nothing is clipped: text past column 79
  // runs on into the next row, and past the last row it would write beyond cells_.
  void put_text(int column, int row, const std::string& text, uint8_t attribute = 0x4F) {
    for (size_t i = 0; i < text.size(); ++i) {
      cells_[(size_t(row) * 80 + column + i) * 2] = uint8_t(text[i]);
      cells_[(size_t(row) * 80 + column + i) * 2 + 1] = attribute;
    }
  }
  // The returned screen views cells_, so it is valid only while the fixture lives and cells_ is
  // not resized.
  pc::Screen screen() {
    pc::Screen s;
    s.rows = 50;
    s.cells = cells_;
    return s;
  }

  // Must stay declared before dir_, which is initialised from it.
  test_support::TempFolder folder_{"tovrek-shot"};
  const std::filesystem::path dir_ = folder_.path();
  std::vector<uint8_t> cells_;
};

// A file that cannot be opened reads as an empty string, so a missing shot shows up as a failed
// comparison.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(ShotTest, TextShotHasOneUtf8LinePerRow) {
  put_text(0, 0, "\xC9\xCD\xBB");  // double frame corner, edge, corner
  put_text(29, 2, "Tovrek");
  // The zero byte is added as a std::string of its own because a literal starting with it would
  // end there. It comes out as a space, and 0xFF as a no-break space.
  put_text(0, 3, std::string(1, '\0') + "\xE1\x81\xFF");
  front::write_shot(dir_, "login", screen());
  std::istringstream text(read_all(dir_ / "login.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines[0], "\u2554\u2550\u2557" + std::string(77, ' '));
  EXPECT_EQ(lines[2], std::string(29, ' ') + "Tovrek" + std::string(45, ' '));
  EXPECT_EQ(lines[3], " \u00DF\u00FC\u00A0" + std::string(76, ' '));
  EXPECT_EQ(lines[49], std::string(80, ' '));
  // getline gives the same lines with or without a final newline, so the last row's is checked
  // here.
  EXPECT_EQ(read_all(dir_ / "login.txt").back(), '\n');
}

TEST_F(ShotTest, PngShotReadsBackAsTheRenderedScreen) {
  put_text(10, 10, "Hello", 0x1E);
  front::write_shot(dir_, "hello", screen());
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, (dir_ / "hello.png").c_str())) << png.message;
  // Set between the two calls: the first fills in the file's own format, and both PNG_IMAGE_SIZE
  // and the second go by this one, 640 * 400 * 3 = 768000 bytes.
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) << png.message;
  EXPECT_EQ(png.width, 640u);
  EXPECT_EQ(png.height, 400u);
  EXPECT_EQ(pixels, front::render_text(screen()).rgb);
}

TEST_F(ShotTest, GraphicsShotHasNoText) {
  std::vector<uint8_t> bgr(size_t(1280) * 1024 * 3, 0x80);
  pc::Screen s;
  s.mode = pc::Screen::Mode::Graphics;
  s.width = 1280;
  s.height = 1024;
  s.bytes_per_line = 1280 * 3;
  s.pixels = bgr;
  front::write_shot(dir_, "picture", s);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "picture.png"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "picture.txt"));
}

// A shot is a new private file: a link planted at its name is replaced, its
// target left as it was; an older shot of the same name is replaced too.
TEST_F(ShotTest, ShotsReplaceLinksAtTheirNamesWithoutFollowingThem) {
  test_support::TempFolder elsewhere{"tovrek-target"};
  for (const char* file : {"exit.png", "exit.txt"}) {
    std::ofstream(elsewhere / file) << "keep";
    std::filesystem::create_symlink(elsewhere / file, dir_ / file);
  }
  front::write_shot(dir_, "exit", screen());
  // The first shot met the links, this one meets the regular files that replaced them.
  front::write_shot(dir_, "exit", screen());
  for (const char* file : {"exit.png", "exit.txt"}) {
    EXPECT_EQ(read_all(elsewhere / file), "keep") << file;
    // symlink_status does not follow links, so a link still in place would be reported as one.
    auto status = std::filesystem::symlink_status(dir_ / file);
    EXPECT_EQ(status.type(), std::filesystem::file_type::regular) << file;
    EXPECT_EQ(status.permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << file;
  }
  EXPECT_EQ(read_all(dir_ / "exit.png").substr(1, 3), "PNG");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);
}

// The window's Ctrl+F5 shots and the headless ones all come here: none lands
// on a file the run reads, by its own name or through a link.
TEST_F(ShotTest, ShotsNeverReplaceAnInputOfTheRun) {
  test_support::TempFolder elsewhere{"tovrek-input"};
  const std::filesystem::path input = elsewhere / "picture.png";
  std::ofstream(input) << "the user's picture";
  std::filesystem::create_symlink(input, dir_ / "linked.png");
  std::filesystem::create_hard_link(input, dir_ / "hard.png");
  // The guard gets the file's identity, not its path, which is how the hard link, a second name
  // for the same file, is refused as well.
  front::ProtectedInputs guard({*front::file_id(input, true)});
  for (const std::filesystem::path& target : {input, dir_ / "linked.png", dir_ / "hard.png"}) {
    try {
      front::write_png(target, front::render_screen(screen()));
      ADD_FAILURE() << target << " was written";
    } catch (const std::runtime_error& error) {
      // Other failures to write throw runtime_error too; the message tells the refusal apart from
      // them.
      EXPECT_NE(std::string(error.what()).find("an input of this run"), std::string::npos)
          << error.what();
    }
  }
  EXPECT_EQ(read_all(input), "the user's picture");
  EXPECT_EQ(std::filesystem::symlink_status(dir_ / "linked.png").type(),
            std::filesystem::file_type::symlink);
  // The two entries are the links made above, so the refused writes left no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2) << "nothing left";
  front::write_png(dir_ / "other.png",
                   front::render_screen(screen()));  // any other name is written
}

TEST_F(ShotTest, UnwritableFolderThrows) {
  // A missing folder is an error; it is not created on the way.
  EXPECT_THROW(front::write_shot(dir_ / "missing", "x", screen()), std::runtime_error);
}

TEST(ShotName, StaysInsideTheFolder) {
  for (const char* good : {"exit", "login_1", "a.b-c"}) EXPECT_TRUE(front::valid_shot_name(good));
  // A leading dot is refused even where the name would stay in the folder, as are spaces and bytes
  // outside ASCII; a dot further on is accepted.
  for (const char* bad : {"", ".", "..", "../x", "a/b", ".hidden", "a b", "\xC3\xA4"}) {
    EXPECT_FALSE(front::valid_shot_name(bad)) << bad;
  }
}

}  // namespace

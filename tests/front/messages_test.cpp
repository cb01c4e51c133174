/*
 * Checks the path from the lines the emulated program wrote to the advice a front shows: repeats
 * are folded, a reason is worked out from the message and the picture's file on the host, and a
 * board holds both until a key goes down. The reason cases write small files into a temporary
 * folder, because one message can mean different things depending on the chunks in the file.
 */
#include "front/messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "support/png_chunks.h"
#include "support/temp_folder.h"

namespace {

TEST(Messages, RepeatedLinesAreCountedOnce) {
  struct Case {
    std::vector<std::string> lines, counted;
  };
  // Only neighbouring repeats fold: in a, a, b, a the last a stands apart, and a line seen once
  // gets no count.
  const Case cases[] = {
      {{}, {}},
      {{"a"}, {"a"}},
      {std::vector<std::string>(70, "was das: 255"), {"was das: 255 (70 times)"}},
      {{"a", "a", "b", "a"}, {"a (2 times)", "b", "a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(front::counted_lines(c.lines), c.counted);
}

// A PNG file of chunks of the given types, each with a few data bytes.
void write_chunks(const std::filesystem::path& path, const std::vector<std::string>& types) {
  std::vector<test_support::PngChunk> chunks;
  // Three data bytes make a chunk 15 bytes long: 4 of length, 4 of type, 3 of data and 4 of
  // checksum. The cuts in the test below count on that.
  for (const std::string& type : types) chunks.push_back({type, {'a', 'b', 'c'}});
  const std::vector<uint8_t> file = test_support::file_of(chunks);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

TEST(Messages, TheReasonSaysWhatTheUserCanDo) {
  test_support::TempFolder folder;
  const front::PictureOnHost sealed{folder / "sealed.png"};
  const front::PictureOnHost plain{folder / "plain.png"};
  // EDAT in place of IDAT is all that sets the sealed picture apart from the plain one.
  write_chunks(sealed.path, {"IHDR", "EDAT", "IEND"});
  write_chunks(plain.path, {"IHDR", "IDAT", "IEND"});
  // Cut inside the image data, and after it but before IEND.
  const front::PictureOnHost cut_plain{folder / "cut_plain.png"};
  const front::PictureOnHost cut_sealed{folder / "cut_sealed.png"};
  const front::PictureOnHost no_end{folder / "no_end.png"};
  write_chunks(no_end.path, {"IHDR", "IDAT"});
  std::filesystem::copy_file(plain.path, cut_plain.path);
  // Leaves 33 bytes: the 8-byte signature, the whole IHDR chunk, and the next chunk's length, type
  // and two of its three data bytes.
  std::filesystem::resize_file(cut_plain.path, 8 + 15 + 10);
  std::filesystem::copy_file(sealed.path, cut_sealed.path);
  std::filesystem::resize_file(cut_sealed.path, 8 + 15 + 10);
  const std::string eof = "a:\\kwem\\flag_M7c.png : unexpected end of file";
  struct Case {
    std::vector<std::string> messages;
    front::PictureOnHost picture;
    std::string reason;
  };
  // The eof message comes with five different files, so there the file alone decides: whole with
  // IDAT, whole with EDAT, or ending early. The "70 times" case feeds in a line already folded, as
  // counted_lines returns it.
  const Case cases[] = {
      {{}, plain, ""},
      {{"Error openning a:\\kwem\\flag_M7c.png "},
       plain,
       "tovrek looked for the picture as " + plain.path.string() + " and could not open it"},
      {{"a:\\kwem\\flag_M7c.png : no png "}, plain, plain.path.string() + " is not a PNG file"},
      {{eof}, plain, "this file holds no encrypted picture: seal it with tovrek-seal"},
      {{eof}, sealed, "the password was wrong or the file is damaged"},
      {{eof},
       cut_plain,
       cut_plain.path.string() + " is cut short: the file ends before its picture does"},
      {{eof},
       cut_sealed,
       cut_sealed.path.string() + " is cut short: the file ends before its picture does"},
      {{eof},
       no_end,
       no_end.path.string() + " is cut short: the file ends before its picture does"},
      {{"was das: 255 (70 times)"}, sealed, "the password was wrong or the file is damaged"},
      {{"a:\\kwem\\flag_M7c.png : IHDR damaged"},
       plain,
       plain.path.string() + " is damaged or not a valid PNG file"},
      {{"Runtime error 203 at 0000:0000."},
       sealed,
       "the viewer's memory ran out: try a larger --heap (at most 256000)"},
  };
  for (const Case& c : cases) {
    // front() needs an element, and the first case has no messages.
    SCOPED_TRACE(c.messages.empty() ? "none" : c.messages.front());
    EXPECT_EQ(front::explain(c.messages, c.picture), c.reason);
  }
}

// Messages wait from when the program writes them until a key is pressed;
// a key let go does not count.
TEST(Messages, PendingUntilAKeyIsPressed) {
  pc::Machine machine;
  front::MessageBoard board({"/nonexistent/flag_M7c.png"});
  EXPECT_TRUE(board.lines(machine).empty());
  machine.echoed_lines() = {"Error openning a:\\kwem\\flag_M7c.png "};
  // The reason follows the program's own line as a separate one, prefixed with "tovrek: ".
  const std::vector<std::string> shown = {
      "Error openning a:\\kwem\\flag_M7c.png ",
      "tovrek: tovrek looked for the picture as /nonexistent/flag_M7c.png and could not open it"};
  EXPECT_EQ(board.lines(machine), shown);
  // A release has the top bit set: 0x9C is 0x1C + 0x80, and 0x9D after the 0xE0 prefix is 0x1D +
  // 0x80.
  const uint8_t enter_released[] = {0x9C}, right_ctrl_released[] = {0xE0, 0x9D};
  board.keys_sent(machine, enter_released);
  board.keys_sent(machine, right_ctrl_released);
  EXPECT_EQ(board.lines(machine), shown);
  // The top bit of 0x39 is clear, so this is a press, and it takes down message and reason
  // together.
  const uint8_t space_pressed[] = {0x39};
  board.keys_sent(machine, space_pressed);
  EXPECT_TRUE(board.lines(machine).empty());
}

// The lines a front shows (the terminal's bottom lines, the window's
// overlay) name the host file quoted.
TEST(Messages, TheHostFileIsNamedQuoted) {
  pc::Machine machine;
  front::MessageBoard board({"/tmp/picture\x1b]0;x\x07.png"});
  machine.echoed_lines() = {"a:\\kwem\\flag_M7c.png : no png "};
  const std::vector<std::string>& lines = board.lines(machine);
  // Fatal on failure, since lines[1] is read next.
  ASSERT_EQ(lines.size(), 2u);
  // The doubled backslashes are C++ escapes: the shown text has the four characters \x1b where the
  // file name has one ESC byte.
  EXPECT_EQ(lines[1], "tovrek: /tmp/picture\\x1b]0;x\\x07.png is not a PNG file");
}

}  // namespace

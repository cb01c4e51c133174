/*
 * Explains the viewer's messages to the user, as text and as an exit status. Both come from one
 * diagnosis, which first looks for known phrases in the messages and, if none settles the matter,
 * walks the chunk headers of the picture file. The message board builds on this: it takes the
 * machine's echoed lines that arrived since the last key press, folds repeats, adds the
 * explanation and keeps the result until more lines come. A separate helper draws such lines as an
 * image in the PC's own font cells.
 */
#include "front/messages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "keymap/cp437.h"
#include "keymap/quote.h"
#include "keymap/utf8.h"
#include "pc/drive.h"
#include "pc/exit_status.h"
#include "pc/machine.h"
#include "pc/vesa_mode.h"

namespace front {

namespace {

bool mentions(const std::vector<std::string>& messages, std::string_view what) {
  for (const std::string& line : messages) {
    if (line.find(what) != std::string::npos) return true;
  }
  return false;
}

uint32_t big_endian(const std::array<char, 8>& bytes, size_t at) {
  uint32_t value = 0;
  // The cast keeps a char of 80h or more from being sign-extended over the bytes already gathered.
  // 00 00 00 0D gives 13.
  for (size_t i = at; i < at + 4; ++i) value = value << 8 | uint8_t(bytes[i]);
  return value;
}

// What the chunk headers of a PNG file show.
struct ChunkWalk {
  bool encrypted = false;  // an "EDAT" chunk
  bool cut_short = false;  // the file ends inside a chunk or before "IEND"
};

// Reads only the chunk headers; a damaged length ends the walk. Nothing is
// shown for a file that cannot be read (the viewer's messages say so).
ChunkWalk walk_chunks(const std::filesystem::path& path) {
  ChunkWalk walk;
  pc::HostFile file;
  try {
    file = pc::open_regular_file(path);
  } catch (const std::runtime_error&) {
    return walk;
  }
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return walk;
  constexpr off_t kSignatureBytes = 8, kHeaderBytes = 8, kCrcBytes = 4;
  constexpr uint32_t kLongestChunk = 0x7FFFFFFF;
  std::array<char, kHeaderBytes> header{};
  // Each round starts at a chunk header: a first chunk at 8 with 13 data bytes puts the next
  // header at 8 + 13 + 8 + 4 = 33.
  for (off_t at = kSignatureBytes;; at += kHeaderBytes + kCrcBytes) {
    if (::pread(file.fd(), header.data(), header.size(), at) != kHeaderBytes) {
      walk.cut_short = true;
      return walk;
    }
    const std::string_view type(header.data() + 4, 4);
    const uint32_t length = big_endian(header, 0);
    // An impossible length says nothing about where the next chunk is, so the walk stops with what
    // it has found so far and does not call the file cut short.
    if (type == "IEND" || length > kLongestChunk) return walk;
    walk.encrypted = walk.encrypted || type == "EDAT";
    at += off_t(length);
    // The data length is already added, so this sum is the end of the chunk. A chunk that ends
    // exactly with the file passes here, and the next header read then finds "IEND" missing.
    if (at + kHeaderBytes + kCrcBytes > st.st_size) {
      walk.cut_short = true;
      return walk;
    }
  }
}

// A mode number as the VESA documents write it: 11Bh.
std::string hex_mode(uint16_t mode) {
  // The longest result, "FFFFh", takes six bytes with its terminator.
  char text[8];
  std::snprintf(text, sizeof text, "%Xh", unsigned(mode));
  return text;
}

}  // namespace

// Only neighbours are folded, which keeps the order: A, A, B, A becomes "A (2 times)", B, A.
std::vector<std::string> counted_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> counted;
  for (size_t at = 0; at < lines.size();) {
    size_t run = 1;
    while (at + run < lines.size() && lines[at + run] == lines[at]) ++run;
    counted.push_back(run == 1 ? lines[at] : lines[at] + " (" + std::to_string(run) + " times)");
    at += run;
  }
  return counted;
}

RgbImage render_lines(const std::vector<std::string>& lines, int columns) {
  constexpr uint8_t kWhiteOnRed = 0x4F;
  std::vector<uint8_t> cells(size_t(columns) * lines.size() * 2);
  for (size_t row = 0; row < lines.size(); ++row) {
    // A byte offset, unlike column, which counts characters. Short lines are padded with spaces
    // and long ones cut at the last column.
    size_t at = 0;
    for (int column = 0; column < columns; ++column) {
      uint8_t c = ' ';
      if (at < lines[row].size()) {
        std::optional<char32_t> code_point = keymap::decode_utf8(lines[row], at);
        c = code_point ? keymap::unicode_to_cp437(*code_point).value_or('?') : '?';
      }
      // A cell is two bytes, character then attribute: row 1, column 2 of 80 starts at (80 + 2) *
      // 2 = 164.
      size_t cell = (row * size_t(columns) + size_t(column)) * 2;
      cells[cell] = c;
      cells[cell + 1] = kWhiteOnRed;
    }
  }
  pc::Screen text;
  text.columns = columns;
  text.rows = int(lines.size());
  text.cells = cells;
  text.cursor_start = 0x20;  // no cursor
  return render_cells(text);
}

namespace {

// What the viewer's messages mean for the user, and the run's status.
struct Diagnosis {
  int status;
  std::string text;
};

Diagnosis diagnosis(const std::vector<std::string>& messages, const PictureOnHost& picture) {
  namespace status = pc::exit_status;
  const std::string file = keymap::quoted(picture.path.string());
  if (mentions(messages, "Runtime error")) {
    return {status::kHeapOverflow, "the viewer's memory ran out: try a larger --heap (at most " +
                                       std::to_string(pc::layout::kHeapMaxBytes) + ")"};
  }
  if (mentions(messages, "Error openning")) {
    return {status::kPictureMissing,
            "tovrek looked for the picture as " + file + " and could not open it"};
  }
  if (mentions(messages, ": no png")) return {status::kNotPng, file + " is not a PNG file"};
  if (mentions(messages, "VESA Mode")) {
    return {status::kPictureNotShown,
            "the PC's graphics adapter offers no mode " + hex_mode(pc::vesa_mode::kNumber)};
  }
  // The order of the checks matters from here on. A truncated encrypted file shows both flags, and
  // testing for the cut first keeps it from being blamed on the password.
  const ChunkWalk walk = walk_chunks(picture.path);
  if (walk.cut_short) {
    return {status::kPictureNotShown,
            file + " is cut short: the file ends before its picture does"};
  }
  if (walk.encrypted) {
    return {status::kPictureNotShown, "the password was wrong or the file is damaged"};
  }
  // Means "not encrypted" only because files with an "EDAT" chunk have already returned above.
  if (mentions(messages, "unexpected end of file")) {
    return {status::kPictureNotShown,
            "this file holds no encrypted picture: seal it with tovrek-seal"};
  }
  return {status::kPictureNotShown, file + " is damaged or not a valid PNG file"};
}

}  // namespace

std::string explain(const std::vector<std::string>& messages, const PictureOnHost& picture) {
  return messages.empty() ? std::string() : diagnosis(messages, picture).text;
}

int viewer_exit_status(const std::vector<std::string>& messages, const PictureOnHost& picture) {
  return messages.empty() ? pc::exit_status::kViewerDone : diagnosis(messages, picture).status;
}

const std::vector<std::string>& MessageBoard::lines(const pc::Machine& machine) {
  const std::vector<std::string>& all = machine.echoed_lines();
  if (all.size() <= seen_) {
    // A key press has covered every line so far, so there is nothing to show.
    shown_.clear();
  } else if (all.size() != shown_until_ || shown_.empty()) {
    // With seen_ at 2 and five echoed lines, the last three are pending. Rebuilding only when the
    // count changes avoids reading the picture file again on each call.
    std::vector<std::string> pending(all.begin() + std::ptrdiff_t(seen_), all.end());
    shown_ = counted_lines(pending);
    shown_.push_back("tovrek: " + explain(pending, picture_));
  }
  shown_until_ = all.size();
  return shown_;
}

void MessageBoard::keys_sent(const pc::Machine& machine, std::span<const uint8_t> set1_bytes) {
  constexpr uint8_t kBreakBit = 0x80;  // also set in the E0h and E1h prefixes
  // Only a make code counts as a press. E0 48 marks the current lines as seen, while the release
  // E0 C8 leaves them showing.
  if (std::ranges::any_of(set1_bytes, [](uint8_t byte) { return byte < kBreakBit; })) {
    seen_ = machine.echoed_lines().size();
  }
}

}  // namespace front

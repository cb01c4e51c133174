/*
 * Records the changing screen and writes it as an animated PNG. RecordingConsole wraps another
 * console and samples the screen in present() and wait() while passing both calls on. Recorder
 * skips a sample equal to the last one and keeps the others packed, with their start in PC time.
 * write() puts the frames on one canvas, as wide as the widest and as high as the highest, and a
 * frame lasts until the next one starts, the last until end_ns.
 */
#include "front/recorder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "front/shot.h"
#include "pc/machine.h"

namespace front {

namespace {

constexpr int kLargestWidth = 640;
// Frames are packed quickly while the run goes on and packed tightly once,
// when the file is written.
constexpr int kPackLevel = 1;
// The packed frames are unpacked and packed again at this level in write().
constexpr int kFileLevel = 9;
// A delay above this many units of 1/1000 s is written in 1/10 s.
constexpr int64_t kLongestMsDelay = 65535;

std::vector<uint8_t> deflated(const std::vector<uint8_t>& bytes, int level) {
  uLongf size = compressBound(uLong(bytes.size()));
  // compressBound() gives the worst case, so the buffer is large enough; compress2() then sets
  // `size` to what it used.
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), level) != Z_OK) {
    throw std::runtime_error("cannot compress a recorded frame");
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> inflated(const std::vector<uint8_t>& bytes, size_t size) {
  std::vector<uint8_t> out(size);
  uLongf got = uLongf(size);
  // A result of another length counts as a failure too, since canvas_rows() reads exactly width *
  // height * 3 bytes.
  if (uncompress(out.data(), &got, bytes.data(), uLong(bytes.size())) != Z_OK || got != size) {
    throw std::runtime_error("cannot unpack a recorded frame");
  }
  return out;
}

// 2x2 (or n x n) block means, so that a 1280x1024 picture becomes 640x512.
RgbImage shrunk(const RgbImage& image) {
  // Rounds up, and only the width decides: 640 gives 1 and stays as it is, 800 and 1280 give 2, so
  // 800 becomes 400.
  int factor = (image.width + kLargestWidth - 1) / kLargestWidth;
  if (factor <= 1) return image;
  // The division drops columns and rows that fill no whole block, which keeps the reads below
  // inside the image.
  RgbImage small{image.width / factor, image.height / factor, {}};
  small.rgb.resize(size_t(small.width) * small.height * 3);
  for (int y = 0; y < small.height; ++y) {
    for (int x = 0; x < small.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < factor; ++dy) {
          for (int dx = 0; dx < factor; ++dx) {
            sum += image.pixel(x * factor + dx, y * factor + dy)[c];
          }
        }
        // With a factor of 2, samples of 10, 20, 30 and 40 sum to 100 and give 25.
        small.rgb[(size_t(y) * small.width + x) * 3 + size_t(c)] = uint8_t(sum / (factor * factor));
      }
    }
  }
  return small;
}

// PNG stores numbers with the high byte first: 640 becomes 00 00 02 80.
void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

void put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(uint8_t(value >> 8));
  out.push_back(uint8_t(value));
}

void put_chunk(std::vector<uint8_t>& file, std::string_view type,
               const std::vector<uint8_t>& data) {
  put32(file, uint32_t(data.size()));
  // Taken after the length is written, because the CRC covers the type and the data but not the
  // length.
  size_t type_at = file.size();
  file.insert(file.end(), type.begin(), type.end());
  file.insert(file.end(), data.begin(), data.end());
  uLong crc = crc32(0, file.data() + type_at, uInt(file.size() - type_at));
  put32(file, uint32_t(crc));
}

// The frame's RGB centred on a black canvas, as PNG rows (filter byte 0).
std::vector<uint8_t> canvas_rows(const std::vector<uint8_t>& rgb, int width, int height,
                                 int canvas_width, int canvas_height) {
  // The extra byte is the row's filter type. The vector starts zeroed, which gives filter 0 and
  // the black border without further work.
  size_t row_bytes = size_t(canvas_width) * 3 + 1;
  std::vector<uint8_t> rows(row_bytes * size_t(canvas_height));
  // A 320-wide frame on a 640-wide canvas starts at column 160. The frame must not be larger than
  // the canvas; write() sees to that by taking the maxima.
  int left = (canvas_width - width) / 2, top = (canvas_height - height) / 2;
  for (int y = 0; y < height; ++y) {
    auto from = rgb.begin() + std::ptrdiff_t(size_t(y) * width * 3);
    std::copy(from, from + width * 3,
              rows.begin() + std::ptrdiff_t(size_t(y + top) * row_bytes + 1 + size_t(left) * 3));
  }
  return rows;
}

// Frame control: the whole canvas, shown for `ms`, replacing what was there.
std::vector<uint8_t> frame_control(uint32_t sequence, int width, int height, int64_t ms) {
  std::vector<uint8_t> data;
  put32(data, sequence);
  put32(data, uint32_t(width));
  put32(data, uint32_t(height));
  put32(data, 0);  // x offset
  put32(data, 0);  // y offset
  bool long_delay = ms > kLongestMsDelay;
  // 65,535 ms still goes out in milliseconds; 70,000 ms becomes 700 units of 1/10 s. The cap keeps
  // the count within 16 bits, so a frame lasts 6,553.5 s at most.
  int64_t units = long_delay ? std::min<int64_t>((ms + 50) / 100, 65535) : ms;
  put16(data, uint16_t(units));
  put16(data, long_delay ? 10 : 1000);
  data.push_back(0);  // dispose: none
  data.push_back(0);  // blend: source
  return data;
}

}  // namespace

RgbImage recorded_picture(const pc::Screen& screen) {
  return screen.mode == pc::Screen::Mode::Text ? render_text(screen)
                                               : shrunk(render_graphics(screen));
}

// Gathers what tells two screens apart. The leading 1 or 0 separates the modes, and a hidden
// cursor's fields are set to 0 so that moving it does not count as a change.
Recorder::Signature Recorder::signature(const pc::Screen& screen) {
  bool graphics = screen.mode == pc::Screen::Mode::Graphics;
  bool cursor = !graphics && screen.cursor_visible();
  Signature sign;
  sign.head = graphics ? std::array<int, 8>{1, screen.width, screen.height, screen.bytes_per_line}
                       : std::array<int, 8>{0,
                                            screen.columns,
                                            screen.rows,
                                            cursor,
                                            cursor ? screen.cursor_column : 0,
                                            cursor ? screen.cursor_row : 0,
                                            cursor ? screen.cursor_start : 0,
                                            cursor ? screen.cursor_end : 0};
  sign.body = graphics ? screen.pixels : screen.cells;
  return sign;
}

void Recorder::sample(const pc::Screen& screen, int64_t now_ns) {
  // Compared in place: the PC offers its screen about 60 times a second.
  Signature sign = signature(screen);
  if (!frames_.empty() && sign.head == last_head_ && std::ranges::equal(sign.body, last_body_)) {
    return;
  }
  last_head_ = sign.head;
  last_body_.assign(sign.body.begin(), sign.body.end());
  RgbImage picture = recorded_picture(screen);
  // The first frame stands for the screen from boot on.
  int64_t start_ms = frames_.empty() ? 0 : now_ns / 1'000'000;
  // Two changes within one millisecond leave only the later one; the earlier would be shown for no
  // time.
  if (!frames_.empty() && frames_.back().start_ms == start_ms) frames_.pop_back();
  frames_.push_back({start_ms, picture.width, picture.height, deflated(picture.rgb, kPackLevel)});
}

void Recorder::write(const std::filesystem::path& path, int64_t end_ns) const {
  if (frames_.empty()) throw std::runtime_error("nothing was shown to record");
  int width = 0, height = 0;
  for (const Frame& frame : frames_) {
    width = std::max(width, frame.width);
    height = std::max(height, frame.height);
  }
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put32(header, uint32_t(width));
  put32(header, uint32_t(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
  put_chunk(file, "IHDR", header);
  std::vector<uint8_t> animation;
  // The count must equal the number of fcTL chunks, and the chunk must come before the first IDAT.
  put32(animation, uint32_t(frames_.size()));
  put32(animation, 1);  // played once, ending on the last screen
  put_chunk(file, "acTL", animation);
  // fcTL and fdAT chunks share this one count, and IDAT has no number. Three frames give fcTL 0,
  // IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
  uint32_t sequence = 0;
  for (size_t i = 0; i < frames_.size(); ++i) {
    const Frame& frame = frames_[i];
    int64_t end_ms = i + 1 < frames_.size() ? frames_[i + 1].start_ms : end_ns / 1'000'000;
    put_chunk(
        file, "fcTL",
        frame_control(sequence++, width, height, std::max<int64_t>(end_ms - frame.start_ms, 0)));
    std::vector<uint8_t> rgb =
        inflated(frame.packed, size_t(frame.width) * size_t(frame.height) * 3);
    std::vector<uint8_t> data =
        deflated(canvas_rows(rgb, frame.width, frame.height, width, height), kFileLevel);
    // The first frame goes into a plain IDAT, so a reader that knows no animation shows it as a
    // still picture.
    if (i == 0) {
      put_chunk(file, "IDAT", data);
    } else {
      std::vector<uint8_t> numbered;
      put32(numbered, sequence++);
      numbered.insert(numbered.end(), data.begin(), data.end());
      put_chunk(file, "fdAT", numbered);
    }
  }
  put_chunk(file, "IEND", {});
  write_new_file(path, [&file](FILE* out) {
    // The flush brings out write errors that buffering would hide until the file is closed.
    return std::fwrite(file.data(), 1, file.size(), out) == file.size() && std::fflush(out) == 0;
  });
}

void RecordingConsole::present(const pc::Screen& screen) {
  inner_.present(screen);
  // No machine is known before the first wait(), so earlier screens are shown but not recorded.
  if (machine_) recorder_.sample(screen, machine_->now_ns());
}

void RecordingConsole::wait(pc::Machine& machine, std::optional<int64_t> next_event_ns) {
  machine_ = &machine;
  // Sampled before the inner wait, which may move PC time on or end the run by throwing; the
  // screen shown at that point is then already kept.
  recorder_.sample(machine.screen(), machine.now_ns());
  inner_.wait(machine, next_event_ns);
}

}  // namespace front

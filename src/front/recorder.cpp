#include "front/recorder.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "keymap/quote.h"
#include "pc/machine.h"
#include "pc/vesa_mode.h"

namespace front {

namespace {

constexpr int kLargestWidth = 640;
constexpr int kCanvasWidth = kLargestWidth;
constexpr int kCanvasHeight = pc::vesa_mode::kHeight / 2;  // the graphics screen shrunk
constexpr int kFileLevel = 9;
// A delay above this many units of 1/1000 s is written in 1/10 s.
constexpr int64_t kLongestMsDelay = 65535;
// Where the animation control chunk sits: after the signature and the
// header chunk.
constexpr off_t kAnimationControlAt = 8 + (12 + 13);

std::vector<uint8_t> deflated(const std::vector<uint8_t>& bytes) {
  uLongf size = compressBound(uLong(bytes.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), kFileLevel) != Z_OK) {
    throw std::runtime_error("cannot compress a recorded frame");
  }
  out.resize(size);
  out.shrink_to_fit();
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

std::vector<uint8_t> chunk(std::string_view type, const std::vector<uint8_t>& data) {
  constexpr size_t kFrameBytes = 12;  // length, type and CRC
  std::vector<uint8_t> bytes;
  bytes.reserve(kFrameBytes + data.size());
  put32(bytes, uint32_t(data.size()));
  bytes.insert(bytes.end(), type.begin(), type.end());
  bytes.insert(bytes.end(), data.begin(), data.end());
  put32(bytes, uint32_t(crc32(0, bytes.data() + 4, uInt(bytes.size() - 4))));
  return bytes;
}

std::vector<uint8_t> animation_control(uint32_t frames) {
  std::vector<uint8_t> data;
  put32(data, frames);
  put32(data, 1);  // played once, ending on the last screen
  return data;
}

// `picture` centred on the black canvas, cut where it is larger.
RgbImage on_canvas(const RgbImage& picture) {
  RgbImage canvas{kCanvasWidth, kCanvasHeight, {}};
  canvas.rgb.assign(size_t(kCanvasWidth) * kCanvasHeight * 3, 0);
  const int left = (kCanvasWidth - picture.width) / 2, top = (kCanvasHeight - picture.height) / 2;
  const int from_x = std::max(0, -left), to_x = std::min(picture.width, kCanvasWidth - left);
  for (int y = std::max(0, -top); y < std::min(picture.height, kCanvasHeight - top); ++y) {
    if (from_x >= to_x) break;
    std::copy(picture.pixel(from_x, y), picture.pixel(from_x, y) + (to_x - from_x) * 3,
              canvas.rgb.begin() +
                  std::ptrdiff_t((size_t(y + top) * kCanvasWidth + size_t(from_x + left)) * 3));
  }
  return canvas;
}

// The part of the canvas a frame replaces.
struct Rectangle {
  int x = 0, y = 0, width = kCanvasWidth, height = kCanvasHeight;
};

// The smallest rectangle holding every pixel in which `after` differs from
// `before`; one pixel when none does. Rows are compared whole first: a
// frame mostly changes a few (the clock's).
Rectangle changed_part(const RgbImage& before, const RgbImage& after) {
  constexpr size_t kRowBytes = size_t(kCanvasWidth) * 3;
  int left = kCanvasWidth, right = -1, top = -1, bottom = -1;
  for (int y = 0; y < kCanvasHeight; ++y) {
    const uint8_t* was = before.pixel(0, y);
    const uint8_t* is = after.pixel(0, y);
    if (std::memcmp(was, is, kRowBytes) == 0) continue;
    if (top < 0) top = y;
    bottom = y;
    size_t first = 0, last = kRowBytes - 1;
    while (was[first] == is[first]) ++first;
    while (was[last] == is[last]) --last;
    left = std::min(left, int(first / 3));
    right = std::max(right, int(last / 3));
  }
  if (top < 0) return {0, 0, 1, 1};
  return {left, top, right - left + 1, bottom - top + 1};
}

// The rectangle of `canvas` as PNG rows (filter byte 0).
std::vector<uint8_t> rows_of(const RgbImage& canvas, const Rectangle& part) {
  std::vector<uint8_t> rows;
  rows.reserve((size_t(part.width) * 3 + 1) * size_t(part.height));
  for (int y = part.y; y < part.y + part.height; ++y) {
    rows.push_back(0);
    rows.insert(rows.end(), canvas.pixel(part.x, y), canvas.pixel(part.x, y) + part.width * 3);
  }
  return rows;
}

// Frame control: `part` of the canvas, shown for `ms`, replacing what was
// there and kept for the next frame.
std::vector<uint8_t> frame_control(uint32_t sequence, const Rectangle& part, int64_t ms) {
  std::vector<uint8_t> data;
  put32(data, sequence);
  put32(data, uint32_t(part.width));
  put32(data, uint32_t(part.height));
  put32(data, uint32_t(part.x));
  put32(data, uint32_t(part.y));
  bool long_delay = ms > kLongestMsDelay;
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

Recorder::Recorder(const std::filesystem::path& path, bool replace)
    : path_(path), file_(path), replace_(replace) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  write_bytes({std::begin(kSignature), std::end(kSignature)});
  std::vector<uint8_t> header;
  put32(header, uint32_t(kCanvasWidth));
  put32(header, uint32_t(kCanvasHeight));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
  write_bytes(chunk("IHDR", header));
  write_bytes(chunk("acTL", animation_control(0)));  // the count comes at the end
}

void Recorder::write_bytes(const std::vector<uint8_t>& bytes) {
  for (size_t done = 0; failure_.empty() && done < bytes.size();) {
    ssize_t n = ::write(file_.fd(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failure_ = n < 0 ? std::strerror(errno) : "nothing written";
    done += size_t(std::max<ssize_t>(n, 0));
  }
}

void Recorder::sample(const pc::Screen& screen, int64_t now_ns) {
  if (!failure_.empty() || !shown_.changed(screen)) return;
  RgbImage canvas = on_canvas(recorded_picture(screen));
  // The first frame stands for the screen from boot on; of two changes in
  // one millisecond the later is kept.
  const int64_t start_ms = frame_count() == 0 ? 0 : now_ns / 1'000'000;
  if (has_pending_ && start_ms != pending_start_ms_) {
    if (canvas.rgb == pending_.rgb) return;  // seen changed, drawn the same
    write_pending(start_ms);
  }
  pending_ = std::move(canvas);
  pending_start_ms_ = start_ms;
  has_pending_ = true;
}

void Recorder::write_pending(int64_t end_ms) {
  const Rectangle part = frames_ == 0 ? Rectangle{} : changed_part(written_, pending_);
  write_bytes(chunk(
      "fcTL", frame_control(sequence_++, part, std::max<int64_t>(end_ms - pending_start_ms_, 0))));
  std::vector<uint8_t> data;
  try {
    data = deflated(rows_of(pending_, part));
  } catch (const std::runtime_error& error) {
    failure_ = error.what();
  }
  if (frames_ == 0) {
    write_bytes(chunk("IDAT", data));
  } else {
    std::vector<uint8_t> numbered;
    numbered.reserve(data.size() + 4);
    put32(numbered, sequence_++);
    numbered.insert(numbered.end(), data.begin(), data.end());
    write_bytes(chunk("fdAT", numbered));
  }
  ++frames_;
  std::swap(written_, pending_);
  has_pending_ = false;
}

void Recorder::finish(int64_t end_ns) {
  if (!has_pending_) throw std::runtime_error("nothing was shown to record");
  write_pending(std::max(end_ns / 1'000'000, pending_start_ms_ + kLastFrameMs));
  write_bytes(chunk("IEND", {}));
  const std::vector<uint8_t> control = chunk("acTL", animation_control(frames_));
  if (failure_.empty() && ::pwrite(file_.fd(), control.data(), control.size(),
                                   kAnimationControlAt) != ssize_t(control.size())) {
    failure_ = std::strerror(errno);
  }
  if (!failure_.empty()) {
    throw std::runtime_error("cannot write the recording " + keymap::quoted(path_.string()) + ": " +
                             failure_);
  }
  file_.commit(replace_);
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

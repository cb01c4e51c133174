#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "front/render.h"
#include "pc/console.h"
#include "pc/screen.h"

namespace front {

// A run as an animated PNG in the PC's own time: a frame each time the
// screen is seen changed, lasting until the next one. The text screen is
// 640x400; a graphics screen wider than 640 is shrunk by a whole factor
// (1280x1024 to 640x512, each pixel the mean of its 2x2 block). Frames of
// different sizes sit centred on black in the largest. It shows what the
// screen showed, no more: typed password characters are the program's
// asterisks, and after a valid login the secret picture is in it.
class Recorder {
 public:
  // The screen as seen at PC time `now_ns`; a frame when it changed.
  void sample(const pc::Screen& screen, int64_t now_ns);

  // Writes the animation (played once), the last frame lasting until
  // `end_ns`, as write_new_file writes. Throws std::runtime_error.
  void write(const std::filesystem::path& path, int64_t end_ns) const;

  size_t frame_count() const { return frames_.size(); }

 private:
  struct Frame {
    int64_t start_ms = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> packed;  // the RGB rows, deflated
  };
  // What decides whether the screen changed: the mode, the text cells and
  // the cursor, or the picture's size and bytes.
  struct Signature {
    std::array<int, 8> head{};
    std::span<const uint8_t> body;
  };
  static Signature signature(const pc::Screen& screen);

  std::vector<Frame> frames_;
  std::array<int, 8> last_head_{};
  std::vector<uint8_t> last_body_;
};

// Passes everything on to `inner` and shows `recorder` the screen at each
// of the program's waits and each frame presented.
class RecordingConsole : public pc::Console {
 public:
  RecordingConsole(pc::Console& inner, Recorder& recorder) : inner_(inner), recorder_(recorder) {}

  void present(const pc::Screen& screen) override;
  void wait(pc::Machine& machine, std::optional<int64_t> next_event_ns) override;

 private:
  pc::Console& inner_;
  Recorder& recorder_;
  pc::Machine* machine_ = nullptr;
};

// The picture a recording keeps of a screen: text at 640x400, graphics
// shrunk to at most 640 wide.
RgbImage recorded_picture(const pc::Screen& screen);

}  // namespace front

#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "front/partial_file.h"
#include "front/render.h"
#include "front/screen_changes.h"
#include "pc/console.h"
#include "pc/screen.h"

namespace front {

// A run as an animated PNG in the PC's own time: a frame each time the
// screen is seen changed, lasting until the next one. The canvas is 640x512:
// the text screen is 640x400; a graphics screen wider than 640 is shrunk by
// a whole factor (1280x1024 to 640x512, each pixel the mean of its 2x2
// block); a frame sits centred on black, cut to the canvas. It shows what
// the screen showed, no more: typed password characters are the program's
// asterisks, and after a valid login the secret picture is in it.
//
// The file is written as the run goes: each frame once the next one has
// begun (a frame holds only the rectangle that changed), to a PartialFile
// put in place by finish(), so memory stays flat however long the run and
// an unfinished recording leaves nothing behind.
class Recorder {
 public:
  // Starts the file; `replace` lets it replace an existing file at the
  // end. Throws std::runtime_error.
  Recorder(const std::filesystem::path& path, bool replace);

  // The screen as seen at PC time `now_ns`; a frame when it changed.
  void sample(const pc::Screen& screen, int64_t now_ns);

  // Writes the last frame, lasting until `end_ns` and at least
  // kLastFrameMs, fixes the frame count and puts the file in place. A write
  // that failed during the run fails here. Throws std::runtime_error.
  void finish(int64_t end_ns);

  // Frames written or waiting for their end.
  size_t frame_count() const { return frames_ + (has_pending_ ? 1 : 0); }

  // The screen the run ended with stays this long in a player.
  static constexpr int64_t kLastFrameMs = 1000;

 private:
  void write_pending(int64_t end_ms);
  // Writes on at the file's end; the first failure is kept in `failure_`.
  void write_bytes(const std::vector<uint8_t>& bytes);

  std::filesystem::path path_;
  PartialFile file_;
  bool replace_;
  std::string failure_;  // why a write failed; nothing is written after it
  ShownScreen shown_;    // the screen of the last frame
  RgbImage written_;     // the canvas as the frames written leave it
  RgbImage pending_;     // the canvas of the frame waiting for its end
  int64_t pending_start_ms_ = 0;
  bool has_pending_ = false;
  uint32_t frames_ = 0;    // written
  uint32_t sequence_ = 0;  // of the frame control and frame data chunks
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

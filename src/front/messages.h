#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "front/render.h"

namespace pc {
class Machine;
}

namespace front {

// Runs of identical lines as one line each, a run of N > 1 followed by
// " (N times)".
std::vector<std::string> counted_lines(const std::vector<std::string>& lines);

// `lines` in the 8x8 font, white on red, one text row each, `columns`
// characters wide (longer lines are cut; a character code page 437 lacks
// shows as '?').
RgbImage render_lines(const std::vector<std::string>& lines, int columns);

// What the host knows about the viewer's one picture: the host file that
// stands for a:\kwem\flag_M7c.png.
struct PictureOnHost {
  std::filesystem::path path;
};

// A line in the user's terms for what the viewer's messages say went wrong
// with the picture: which host file was looked for, that the file is cut
// short, that it holds no encrypted picture, that the password was wrong or
// the file is damaged. Only the file and the messages decide it, never the
// login typed. Empty for no messages.
std::string explain(const std::vector<std::string>& messages, const PictureOnHost& picture);

// The status of a run that ended with these messages of the viewer's (none:
// the picture was shown): one per line of explain(), but for the lines that
// could tell a wrong login from a valid one, which share one (see
// pc/exit_status.h).
int viewer_exit_status(const std::vector<std::string>& messages, const PictureOnHost& picture);

// The viewer's messages that wait for the user's key: those the program
// echoed since the front last pressed a key. A front shows lines() while the
// program waits, and calls keys_sent() with the set-1 bytes it hands over;
// a release (a key let go after the program wrote them) does not count.
class MessageBoard {
 public:
  explicit MessageBoard(PictureOnHost picture) : picture_(std::move(picture)) {}

  // The pending messages (repeats counted), then the host's explanation;
  // empty when none is pending. Worked out again only when they change.
  const std::vector<std::string>& lines(const pc::Machine& machine);
  void keys_sent(const pc::Machine& machine, std::span<const uint8_t> set1_bytes);

 private:
  PictureOnHost picture_;
  size_t seen_ = 0;                  // echoed lines that a key press has answered
  size_t shown_until_ = 0;           // echoed lines that `shown_` stands for
  std::vector<std::string> shown_;
};

}  // namespace front

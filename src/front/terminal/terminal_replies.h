#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "front/terminal/ansi.h"
#include "front/terminal/dropped_sequence.h"

namespace front::terminal {

// The largest sixel picture a terminal shows, in pixels.
struct SixelGeometry {
  int width = 0;
  int height = 0;
  bool operator==(const SixelGeometry&) const = default;
};

// What a terminal said about itself in answer to the start-up queries:
// the kitty keyboard flags (CSI ? flags u), the primary device attributes
// (CSI ? a;b;... c), the XTGETTCAP answers (DCS 1 + r name=value ST) for
// the capabilities it has and the sixel geometry (XTSMGRAPHICS:
// CSI ? 2 ; 0 ; width ; height S).
struct TerminalReplies {
  std::optional<int> kitty_flags;
  std::optional<SixelGeometry> sixel_geometry;
  bool device_attributes_seen = false;
  std::set<int> device_attributes;
  std::map<std::string, std::string> capabilities;  // name -> value, decoded from hex

  bool operator==(const TerminalReplies&) const = default;
};

// The capabilities that tell a terminal's colours.
inline constexpr const char* kColourCapabilities[] = {"RGB", "Tc", "colors"};

// The XTGETTCAP request for one capability name ("RGB" -> DCS + q 524742 ST).
std::string capability_query(std::string_view name);

// The XTSMGRAPHICS request for the largest sixel picture.
inline constexpr std::string_view kSixelGeometryQuery = "\x1b[?2;1;0S";

// What the bytes at the start of a buffer (which begins with Esc) are to
// the start-up queries: a terminal reply, the start of one still arriving,
// no reply (a key's sequence), or a reply too long to be one, which is
// dropped whole: its first `length` bytes now, the rest as it arrives.
struct ReplyScan {
  enum class Kind { Partial, NotAReply, Reply, Overlong };
  Kind kind = Kind::Partial;
  size_t length = 0;  // Reply: its bytes; Overlong: the bytes dropped now
  DroppedSequence::Kind rest = DroppedSequence::Kind::None;  // Overlong: how it ends
};
ReplyScan scan_reply(std::string_view bytes);

// Sorts what the terminal sends during the start-up queries into replies
// and everything else (keys typed meanwhile), which keeps its order.
class ReplyReader {
 public:
  // Returns the bytes that are no reply; a reply cut off at the end waits
  // for the next call.
  std::string feed(std::string_view bytes);
  // What was left waiting, as typed input.
  std::string finish();
  // A reply dropped for its length that has not ended yet: its rest, still
  // to come, is no input either.
  const DroppedSequence& unfinished() const { return dropped_; }
  const TerminalReplies& replies() const { return replies_; }

 private:
  void take(std::string_view reply);

  std::string pending_;
  DroppedSequence dropped_;
  TerminalReplies replies_;
};

// The colours a terminal shows, once it answered: truecolor where it has
// the RGB or Tc capability or says it has 2^24 colours, 256 where it says
// so, else what the environment gave.
ColourDepth colour_depth_from(const TerminalReplies& replies, ColourDepth from_environment);

// Whether the device attributes list sixel graphics (attribute 4).
bool has_sixels(const TerminalReplies& replies);

}  // namespace front::terminal

#pragma once
#include <string_view>

namespace front::terminal {

// The rest of a sequence dropped for its length, which may arrive over many
// reads: a control sequence (CSI) runs to its final byte, a string (DCS) to
// its string terminator (Esc \). What belongs to it is never typed.
class DroppedSequence {
 public:
  enum class Kind { None, Control, String };

  // Drops the rest of a sequence of `kind` whose first bytes, `dropped`,
  // were taken already (the last of them may begin the terminator).
  void start(Kind kind, std::string_view dropped);
  // The number of bytes at the start of `bytes` that still belong to the
  // dropped sequence; past its end nothing more is dropped.
  size_t skip(std::string_view bytes);
  // Nothing came for a while: the sequence was cut off, what follows is new.
  void end() { kind_ = Kind::None; }
  bool active() const { return kind_ != Kind::None; }

 private:
  Kind kind_ = Kind::None;
  bool after_escape_ = false;  // a string's last byte was Esc
};

}  // namespace front::terminal

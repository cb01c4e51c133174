#include "front/terminal/dropped_sequence.h"

namespace front::terminal {

namespace {

constexpr char kEsc = '\x1b';

// Parameter and intermediate bytes of a control sequence; any other byte
// ends it (a malformed final byte too, as a whole sequence would).
bool inside_control_sequence(char c) { return c >= 0x20 && c <= 0x3F; }

}  // namespace

void DroppedSequence::start(Kind kind, std::string_view dropped) {
  kind_ = kind;
  after_escape_ = !dropped.empty() && dropped.back() == kEsc;
}

size_t DroppedSequence::skip(std::string_view bytes) {
  size_t used = 0;
  while (kind_ != Kind::None && used < bytes.size()) {
    char c = bytes[used++];
    if (kind_ == Kind::Control) {
      if (!inside_control_sequence(c)) kind_ = Kind::None;
    } else {
      if (after_escape_ && c == '\\') kind_ = Kind::None;
      after_escape_ = c == kEsc;
    }
  }
  return used;
}

}  // namespace front::terminal

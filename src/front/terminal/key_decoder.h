#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "front/terminal/dropped_sequence.h"
#include "front/terminal/key_codes.h"
#include "pc/wiping.h"

namespace front::terminal {

// Turns what a terminal sends into PC set-1 bytes.
//
// Kitty mode: the terminal reports every key press, repeat and release with
// the key's position (its base-layout key), so each report becomes the real
// make or break code and the modifiers arrive as keys of their own.
// Legacy mode: each typed character becomes the keys that type it through
// the German layout (Shift or Alt made and broken around it); Enter,
// Backspace, Tab, Esc, arrows and function keys are pressed and released.
//
// Ctrl+C and Ctrl+Z never reach the program: they set `interrupt` so that
// the run can end and `suspend` so that it can stop (a terminal in raw mode
// sends no SIGINT or SIGTSTP). Replies to the start-up queries that come
// late are dropped.
class KeyDecoder {
 public:
  enum class Mode { Legacy, Kitty };

  // What was typed, wiped wherever it is freed: it may be a password.
  struct Decoded {
    pc::WipingBytes scan_codes;
    bool interrupt = false;
    bool suspend = false;
  };

  void set_mode(Mode mode) { mode_ = mode; }
  Mode mode() const { return mode_; }
  // The byte the terminal's Backspace key sends (its erase character);
  // 0x7F always deletes too. Where it is 0x7F, 0x08 is Ctrl+H.
  void set_erase_byte(uint8_t byte) { erase_byte_ = byte; }

  // Decodes the bytes; an incomplete sequence at the end waits for the next
  // call. A sequence too long to be one is dropped whole, however it is cut
  // into calls.
  Decoded feed(std::string_view bytes);
  // Nothing more came for a while: an Esc still waiting is the Escape key,
  // and a dropped sequence still arriving was cut off.
  Decoded flush();
  bool has_pending() const { return !pending_.empty() || dropped_.active(); }
  // Drops the rest of a sequence that began before this decoder's bytes
  // (a start-up reply dropped for its length).
  void drop_rest_of(const DroppedSequence& sequence) { dropped_ = sequence; }

 private:
  enum class Event { Press, Repeat, Release };
  struct Modifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
  };

  // Each returns the number of bytes used, or 0 when the sequence is not
  // complete yet.
  size_t decode_escape(std::string_view bytes, bool at_end, Decoded& out);
  size_t decode_csi(std::string_view bytes, Decoded& out);
  size_t decode_character(std::string_view bytes, bool alt, Decoded& out);

  void csi_key(PcKey key, const std::vector<std::vector<int>>& fields, Decoded& out);
  void kitty_report(uint32_t code, const std::vector<std::vector<int>>& fields, Decoded& out);
  void type_character(char32_t c, Modifiers mods, Decoded& out);
  static void tap(PcKey key, Modifiers mods, Decoded& out);

  Mode mode_ = Mode::Legacy;
  pc::WipingText pending_;  // bytes of a sequence still arriving
  DroppedSequence dropped_;
  uint8_t erase_byte_ = 0x7F;
};

}  // namespace front::terminal

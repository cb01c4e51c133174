/*
 * Splits a terminal's byte stream into sequences and characters and turns them into scan codes or
 * the interrupt and suspend flags. New bytes join pending_, and feed takes whole items off its
 * front: decode_escape and decode_csi handle sequences, decode_character handles UTF-8, and tap,
 * csi_key and type_character append the codes. A decoder that returns 0 asks for more bytes, so
 * the rest waits for the next feed or is settled by flush. The caller has to call flush after a
 * pause, or a lone Esc stays pending.
 */
#include "front/terminal/key_decoder.h"

#include <algorithm>

#include "front/terminal/terminal_replies.h"
#include "keymap/cp437.h"
#include "keymap/german.h"
#include "keymap/utf8.h"

namespace front::terminal {

namespace {

constexpr char kEsc = '\x1b';
constexpr char32_t kCtrlC = 0x03;
constexpr char32_t kCtrlZ = 0x1A;
constexpr char32_t kDelete = 0x7F;
// A CSI sequence with more parameter bytes than this is garbage, not a
// sequence still arriving: it is dropped whole.
constexpr size_t kMaxSequenceBytes = 64;

constexpr int kModShift = 1;
constexpr int kModAlt = 2;
constexpr int kModCtrl = 4;

using Fields = std::vector<std::vector<int>>;

// Larger numbers name no key, modifier or event; they stop growing here.
constexpr int kMaxFieldNumber = 0x10FFFF + 1;

// "1;2:3" -> {{1}, {2, 3}}; an empty number is -1, a number too large for
// any field kMaxFieldNumber.
Fields parse_fields(std::string_view params) {
  Fields fields(1);
  int number = -1;
  auto finish_number = [&] {
    fields.back().push_back(number);
    number = -1;
  };
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      // max turns the -1 of a number not yet begun into 0, and capping after each digit keeps the
      // next multiplication by ten within an int.
      number = std::min(std::max(number, 0) * 10 + (c - '0'), kMaxFieldNumber);
    } else if (c == ':') {
      finish_number();
    } else if (c == ';') {
      finish_number();
      fields.emplace_back();
    }
  }
  finish_number();
  return fields;
}

// A missing field, a missing sub-field and an empty number (-1) all give the fallback.
int field(const Fields& fields, size_t index, size_t sub, int fallback) {
  if (index >= fields.size() || sub >= fields[index].size() || fields[index][sub] < 0) {
    return fallback;
  }
  return fields[index][sub];
}

std::optional<PcKey> key_of_german_character(char32_t c) {
  auto byte = keymap::typeable_byte(c);
  if (!byte) return std::nullopt;
  // The dereference relies on every byte from typeable_byte having a German keystroke. Only its
  // scan code is kept; modifiers are left to the callers.
  return PcKey{keymap::german_keystroke(*byte)->scan_code, false};
}

}  // namespace

KeyDecoder::Decoded KeyDecoder::feed(std::string_view bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  Decoded out;
  std::string_view rest(pending_.data(), pending_.size());
  while (!rest.empty()) {
    // Dropped bytes must be skipped before decoding, or the tail of an overlong sequence would be
    // typed as characters.
    size_t used = dropped_.skip(rest);
    if (used == 0) {
      used = rest[0] == kEsc ? decode_escape(rest, false, out) : decode_character(rest, false, out);
    }
    if (used == 0) break;
    rest.remove_prefix(used);
  }
  // `rest` is a view into pending_, so the used bytes are wiped only after the loop has finished
  // with it.
  pc::wipe_front(pending_, pending_.size() - rest.size());
  return out;
}

KeyDecoder::Decoded KeyDecoder::flush() {
  Decoded out;
  std::string_view rest(pending_.data(), pending_.size());
  while (!rest.empty()) {
    // Only sequences that begin with Esc can be settled by the pause; a cut-off UTF-8 character
    // gives 0 and is wiped below.
    size_t used = rest[0] == kEsc ? decode_escape(rest, true, out) : 0;
    if (used == 0) break;
    rest.remove_prefix(used);
  }
  pc::wipe_all(pending_);  // what is left can never complete
  dropped_.end();
  return out;
}

size_t KeyDecoder::decode_escape(std::string_view bytes, bool at_end, Decoded& out) {
  // A lone Esc may still be the start of a sequence, so it becomes the Escape key only at the end
  // of input.
  if (bytes.size() < 2) {
    if (!at_end) return 0;
    tap(kEscape, {}, out);
    return 1;
  }
  if (bytes[1] == '[') {
    size_t used = decode_csi(bytes.substr(2), out);
    // 0 has to pass through unchanged: adding the 2 for Esc [ would use up the start of a sequence
    // still arriving.
    return used ? used + 2 : 0;
  }
  if (bytes[1] == 'P') {  // a capability reply, else Alt+Shift+P
    ReplyScan scan = scan_reply(bytes);
    if (scan.kind == ReplyScan::Kind::Partial && !at_end) return 0;
    if (scan.kind == ReplyScan::Kind::Overlong)
      dropped_.start(scan.rest, bytes.substr(0, scan.length));
    if (scan.kind == ReplyScan::Kind::Reply || scan.kind == ReplyScan::Kind::Overlong) {
      return scan.length;
    }
  }
  if (bytes[1] == 'O') {
    if (bytes.size() < 3) return 0;
    if (auto key = key_of_final_letter(bytes[2])) tap(*key, {}, out);
    return 3;
  }
  // The first Esc is the Escape key. Only that byte is used, so the second can still begin a
  // sequence of its own.
  if (bytes[1] == kEsc) {
    tap(kEscape, {}, out);
    return 1;
  }
  size_t used = decode_character(bytes.substr(1), true, out);  // Alt (Meta) sends Esc first
  return used ? used + 1 : 0;
}

size_t KeyDecoder::decode_csi(std::string_view bytes, Decoded& out) {
  size_t end = 0;
  while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3F) ++end;
  // This holds even if the final byte is already here: 64 bytes are used now and dropped_ skips
  // the rest through the final byte, so the result is the same however the input was cut.
  if (end >= kMaxSequenceBytes) {
    dropped_.start(DroppedSequence::Kind::Control, {});
    return kMaxSequenceBytes;
  }
  if (end == bytes.size()) return 0;
  char final = bytes[end];
  std::string_view params = bytes.substr(0, end);
  size_t used = end + 1;
  if (final < 0x40 || final > 0x7E) return used;  // malformed: dropped

  if (!params.empty() &&
      (params[0] == '?' || params[0] == '<' || params[0] == '=' || params[0] == '>')) {
    return used;  // replies, not keys
  }

  Fields fields = parse_fields(params);
  if (final == 'u') {
    kitty_report(uint32_t(field(fields, 0, 0, 0)), fields, out);
  } else if (final == '~') {
    if (auto key = key_of_tilde_number(field(fields, 0, 0, -1))) csi_key(*key, fields, out);
  } else if (auto key = key_of_final_letter(final)) {
    csi_key(*key, fields, out);
  }
  return used;
}

size_t KeyDecoder::decode_character(std::string_view bytes, bool alt, Decoded& out) {
  auto lead = uint8_t(bytes[0]);
  size_t length = keymap::utf8_sequence_length(lead);
  if (length == 0) return 1;  // a stray continuation byte
  if (bytes.size() < length) return 0;
  // The mask keeps the lead byte's payload bits. For E2 82 AC the length is 3 and the mask 0x0F,
  // so `c` runs 0x2, 0x82, 0x20AC.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    auto next = uint8_t(bytes[i]);
    // The offending byte is not counted, so it is decoded afresh as the start of the next item.
    if ((next & 0xC0) != 0x80) return i;  // broken sequence: dropped
    c = (c << 6) | (next & 0x3F);
  }
  type_character(c, {.alt = alt}, out);
  return length;
}

void KeyDecoder::csi_key(PcKey key, const Fields& fields, Decoded& out) {
  // Modifiers are sent as a bit mask plus 1: in CSI 1;5C the 5 leaves 4, which is Ctrl. A missing
  // field counts as 1 and leaves none.
  int mods = field(fields, 1, 0, 1) - 1;
  int event = field(fields, 1, 1, 1);
  if (mode_ == Mode::Legacy) {
    tap(key, {(mods & kModShift) != 0, (mods & kModAlt) != 0, (mods & kModCtrl) != 0}, out);
  } else if (event == 3) {
    append_break(key, out.scan_codes);
  } else {
    append_make(key, out.scan_codes);  // a press, or the terminal's key repeat
  }
}

// Ctrl+C and Ctrl+Z are recognised by the key number, other keys by the base-layout key where it
// is given. The field 121::122 parses to {121, -1, 122}, the empty middle keeping its place, so
// the key is looked up as 122.
void KeyDecoder::kitty_report(uint32_t code, const Fields& fields, Decoded& out) {
  int mods = field(fields, 1, 0, 1) - 1;
  if ((code == 'c' || code == 'z') && (mods & kModCtrl)) {
    bool pressed = field(fields, 1, 1, 1) == 1;
    if (code == 'c') {
      // Or-ing keeps an interrupt set earlier in the same batch when the key's repeat or release
      // follows.
      out.interrupt |= pressed;
    } else if (pressed) {
      // The modifiers are released while the run is stopped, unseen by it.
      out.suspend = true;
      for (PcKey key : {kLeftShift, kRightShift, kLeftCtrl, kLeftAlt}) {
        append_break(key, out.scan_codes);
      }
    }
    return;
  }
  // The base-layout key names the key's position; without it the key number
  // is taken as a US-layout character, and what that layout lacks is looked
  // up in the German one.
  auto base = uint32_t(field(fields, 0, 2, int(code)));
  auto key = key_of_kitty_code(base);
  if (!key) key = key_of_german_character(base);
  if (key) csi_key(*key, fields, out);
}

// The order of the tests matters: Enter, Tab and an erase byte such as 0x08 also lie in the
// Ctrl-letter range and have to be caught before it. Control codes 0x1B to 0x1F type nothing
// unless one is the erase byte.
void KeyDecoder::type_character(char32_t c, Modifiers mods, Decoded& out) {
  if (c == kCtrlC) {
    out.interrupt = true;
  } else if (c == kCtrlZ) {
    out.suspend = true;
  } else if (c == '\r' || c == '\n') {
    tap(kEnter, mods, out);
  } else if (c == kDelete || c == erase_byte_) {
    tap(kBackspace, mods, out);
  } else if (c == '\t') {
    tap(kTab, mods, out);
  } else if (c == 0) {
    tap(kSpace, {mods.shift, mods.alt, true}, out);
  } else if (c <= 0x1A) {  // Ctrl with a letter
    // Code 1 gives 'a' and 0x18 gives 'x'.
    if (auto key = key_of_german_character(U'a' + c - 1))
      tap(*key, {mods.shift, mods.alt, true}, out);
  } else if (c >= 0x20) {
    auto byte = keymap::unicode_to_cp437(c);
    if (!byte) return;
    std::vector<uint8_t> codes = keymap::german_scan_codes(*byte);
    if (codes.empty()) return;
    // Alt goes around the whole keystroke, including whatever modifier codes german_scan_codes put
    // into it.
    if (mods.alt) append_make(kLeftAlt, out.scan_codes);
    out.scan_codes.insert(out.scan_codes.end(), codes.begin(), codes.end());
    if (mods.alt) append_break(kLeftAlt, out.scan_codes);
  }
}

// Modifiers are released in the reverse order of their pressing, so they enclose the key and none
// stays down afterwards.
void KeyDecoder::tap(PcKey key, Modifiers mods, Decoded& out) {
  pc::WipingBytes& codes = out.scan_codes;
  if (mods.shift) append_make(kLeftShift, codes);
  if (mods.ctrl) append_make(kLeftCtrl, codes);
  if (mods.alt) append_make(kLeftAlt, codes);
  append_make(key, codes);
  append_break(key, codes);
  if (mods.alt) append_break(kLeftAlt, codes);
  if (mods.ctrl) append_break(kLeftCtrl, codes);
  if (mods.shift) append_break(kLeftShift, codes);
}

}  // namespace front::terminal

/*
 * Turns the text of a key script into a list of actions in one pass from left to right. The parser
 * keeps a single position in the text; each step of its main loop consumes a character, a line end
 * or a brace group and appends one action, so the list stands in script order. Typed characters,
 * named keys and raw bytes all become Keys actions through one helper, which wipes the vector it
 * was handed. The first fault throws KeyScriptError, so a caller gets the whole list or nothing.
 */
#include "front/key_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "front/shot.h"
#include "keymap/cp437.h"
#include "keymap/german.h"
#include "keymap/quote.h"
#include "keymap/utf8.h"

namespace front {

namespace {

constexpr int64_t kMaxWaitMs = 24 * 60 * 60 * 1000;
constexpr uint8_t kExtendedPrefix = 0xE0;
constexpr uint8_t kBreakBit = 0x80;

struct NamedKey {
  const char* name;
  uint8_t make;
  bool extended;  // sent with the E0h prefix
};

// The extended flag is what tells Enter from KpEnter, Ctrl from RCtrl and Alt from RAlt: the make
// codes are equal. The help text lists the names in this order.
constexpr NamedKey kNamedKeys[] = {
    {"Enter", 0x1C, false},    {"Backspace", 0x0E, false}, {"Esc", 0x01, false},
    {"Space", 0x39, false},    {"Tab", 0x0F, false},       {"Shift", 0x2A, false},
    {"RShift", 0x36, false},   {"Ctrl", 0x1D, false},      {"Alt", 0x38, false},
    {"CapsLock", 0x3A, false}, {"NumLock", 0x45, false},   {"ScrollLock", 0x46, false},
    {"F1", 0x3B, false},       {"F2", 0x3C, false},        {"F3", 0x3D, false},
    {"F4", 0x3E, false},       {"F5", 0x3F, false},        {"F6", 0x40, false},
    {"F7", 0x41, false},       {"F8", 0x42, false},        {"F9", 0x43, false},
    {"F10", 0x44, false},      {"F11", 0x57, false},       {"F12", 0x58, false},
    {"Up", 0x48, true},        {"Down", 0x50, true},       {"Left", 0x4B, true},
    {"Right", 0x4D, true},     {"Home", 0x47, true},       {"End", 0x4F, true},
    {"PgUp", 0x49, true},      {"PgDn", 0x51, true},       {"Insert", 0x52, true},
    {"Delete", 0x53, true},    {"KpEnter", 0x1C, true},    {"RAlt", 0x38, true},
    {"RCtrl", 0x1D, true},
};

// The four-iterator form of std::equal makes names of different length unequal, so "F1" does not
// match "F10". The casts matter because std::tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Enter gives 1C 9C. An extended key repeats the prefix before its release: Up gives E0 48 E0 C8.
std::vector<uint8_t> press_and_release(const NamedKey& key) {
  if (!key.extended) return {key.make, uint8_t(key.make | kBreakBit)};
  return {kExtendedPrefix, key.make, kExtendedPrefix, uint8_t(key.make | kBreakBit)};
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  KeyScript parse() {
    while (at_ < text_.size()) {
      // The doubled brace has to be tested before the single one, or "{{" would be read as the
      // start of a command.
      if (text_[at_] == '{' && at_ + 1 < text_.size() && text_[at_ + 1] == '{') {
        at_ += 2;
        type_character(U'{');
      } else if (text_[at_] == '{') {
        parse_braces();
      } else if (text_[at_] == '\r' || text_[at_] == '\n') {
        // A "\r\n" pair counts as one Enter; substr stops at the end of the text, so a final '\r'
        // is fine.
        at_ += text_.substr(at_, 2) == "\r\n" ? 2 : 1;
        script_.push_back(keys({0x1C, 0x9C}));
      } else {
        type_character(decode_utf8());
      }
    }
    return std::move(script_);
  }

 private:
  [[noreturn]] void fail(const std::string& what, size_t where) const {
    throw KeyScriptError("key script, at character " + std::to_string(where + 1) + ": " + what);
  }

  // The bytes may be a password's, so they are copied into the action's wiping buffer and the
  // plain vector is then overwritten. Callers move their vector in, which leaves no second copy
  // with them.
  static KeyAction keys(std::vector<uint8_t> bytes) {
    KeyAction action{KeyAction::Kind::Keys, {bytes.begin(), bytes.end()}, 0, {}};
    pc::secure_wipe(bytes.data(), bytes.size());
    return action;
  }

  char32_t decode_utf8() {
    // Kept for the message, since at_ itself is handed to the decoder to be moved past the
    // character.
    const size_t start = at_;
    const std::optional<char32_t> c = keymap::decode_utf8(text_, at_);
    if (!c) fail("not UTF-8 text", start);
    return *c;
  }

  void type_character(char32_t c) {
    size_t where = at_ - 1;
    std::optional<uint8_t> byte = keymap::unicode_to_cp437(c);
    // A character outside code page 437 and one the layout has no keys for both leave this empty,
    // so one check reports both.
    std::vector<uint8_t> bytes = byte ? keymap::german_scan_codes(*byte) : std::vector<uint8_t>{};
    if (bytes.empty()) {
      fail("the character U+" + hex(uint32_t(c), 4) + " cannot be typed on the German layout",
           where);
    }
    script_.push_back(keys(std::move(bytes)));
  }

  static std::string hex(uint32_t value, int digits) {
    std::string text(size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
      text[size_t(i)] = "0123456789ABCDEF"[value & 15];
    return text;
  }

  void parse_braces() {
    size_t open = at_;
    // Braces do not nest: the first '}' ends the group. The position moves past it before the
    // command runs, so the handlers get the offset of '{' for their messages.
    size_t close = text_.find('}', open);
    if (close == std::string_view::npos) fail("'{' without a closing '}'", open);
    std::vector<std::string_view> words = split(text_.substr(open + 1, close - open - 1));
    at_ = close + 1;
    if (words.empty()) fail("empty braces", open);
    std::string_view command = words[0];
    std::vector<std::string_view> args(words.begin() + 1, words.end());
    if (same_name(command, "raw")) {
      raw(args, open);
    } else if (same_name(command, "wait")) {
      wait(args, open);
    } else if (same_name(command, "shot")) {
      shot(args, open);
    } else {
      named_key(command, args, open);
    }
  }

  // The words are views into the script text, not copies. Runs of spaces and spaces at either end
  // yield no empty words: " raw  2A " gives "raw" and "2A".
  static std::vector<std::string_view> split(std::string_view inside) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < inside.size()) {
      if (std::isspace(static_cast<unsigned char>(inside[i]))) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < inside.size() && !std::isspace(static_cast<unsigned char>(inside[end]))) ++end;
      words.push_back(inside.substr(i, end - i));
      i = end;
    }
    return words;
  }

  void raw(const std::vector<std::string_view>& args, size_t where) {
    if (args.empty()) fail("{raw} needs at least one hexadecimal byte", where);
    std::vector<uint8_t> bytes;
    for (std::string_view arg : args) {
      unsigned value = 0;
      auto [end, error] = std::from_chars(arg.data(), arg.data() + arg.size(), value, 16);
      // Comparing end rejects trailing characters, as in "2G". The limit of two digits keeps the
      // value at or below FF, so the cast to a byte loses nothing.
      if (error != std::errc() || end != arg.data() + arg.size() || arg.size() > 2) {
        fail("{raw} takes hexadecimal bytes such as 2A, not '" + keymap::quoted(arg) + "'", where);
      }
      bytes.push_back(uint8_t(value));
    }
    script_.push_back(keys(std::move(bytes)));
  }

  void wait(const std::vector<std::string_view>& args, size_t where) {
    // -1 stands for every bad form (no argument, several, not a number), so the range check below
    // reports them all. "5s" parses as 5 but stops before the 's' and is set back to -1.
    int64_t ms = -1;
    if (args.size() == 1) {
      auto [end, error] = std::from_chars(args[0].data(), args[0].data() + args[0].size(), ms);
      if (error != std::errc() || end != args[0].data() + args[0].size()) ms = -1;
    }
    if (ms < 0 || ms > kMaxWaitMs) {
      fail("{wait MS} needs one whole number of milliseconds from 0 to " +
               std::to_string(kMaxWaitMs),
           where);
    }
    script_.push_back(KeyAction{KeyAction::Kind::Wait, {}, ms, {}});
  }

  void shot(const std::vector<std::string_view>& args, size_t where) {
    if (args.size() != 1 || !valid_shot_name(std::string(args[0]))) {
      fail("{shot NAME} needs one name of letters, digits, '_', '-' and '.'", where);
    }
    script_.push_back(KeyAction{KeyAction::Kind::Shot, {}, 0, std::string(args[0])});
  }

  // Reached only for words other than raw, wait and shot, so a key added to the table under one of
  // those names could not be typed.
  void named_key(std::string_view name, const std::vector<std::string_view>& args, size_t where) {
    for (const NamedKey& key : kNamedKeys) {
      if (!same_name(name, key.name)) continue;
      if (!args.empty()) fail("{" + std::string(key.name) + "} takes no arguments", where);
      script_.push_back(keys(press_and_release(key)));
      return;
    }
    fail("unknown key {" + keymap::quoted(name) + "}", where);
  }

  std::string_view text_;
  size_t at_ = 0;
  KeyScript script_;
};

}  // namespace

KeyScript parse_key_script(std::string_view text) { return Parser(text).parse(); }

std::string key_names() {
  std::string names;
  for (const NamedKey& key : kNamedKeys) {
    if (!names.empty()) names += ' ';
    names += key.name;
  }
  return names;
}

}  // namespace front

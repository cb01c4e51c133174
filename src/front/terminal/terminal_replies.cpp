/*
 * Separates the terminal's answers to the start-up queries from keys typed meanwhile, and
 * concludes from them which colours and graphics it has. The reader keeps unsorted bytes in a
 * buffer, has the scanner judge what begins with Esc, and records each whole reply in one
 * TerminalReplies. What grows too long is handed to a DroppedSequence, which swallows the
 * remainder over later calls. Once the queries are over, finish() gives back a sequence still
 * waiting, so that a lone Escape key is not lost.
 */
#include "front/terminal/terminal_replies.h"

#include <charconv>
#include <utility>
#include <vector>

namespace front::terminal {

namespace {

using Kind = ReplyScan::Kind;
// Longer than this, a reply is garbage rather than a reply still arriving.
constexpr size_t kMaxReplyBytes = 512;
// The question mark tells these replies from keys: an arrow key sends Esc [ A without it.
constexpr std::string_view kCsiReplyStart = "\x1b[?";
constexpr std::string_view kCapabilityReplyStart = "\x1bP";
constexpr std::string_view kStringTerminator = "\x1b\\";

// True only for a start that is cut short; the complete one goes on to its own scanner.
bool is_prefix_of(std::string_view bytes, std::string_view start) {
  return bytes.size() < start.size() && start.starts_with(bytes);
}

// With 511 bytes the reply may still end and is Partial; from 512 on it is given up, and rest says
// which kind of ending to wait for.
ReplyScan incomplete(std::string_view bytes, DroppedSequence::Kind rest) {
  if (bytes.size() < kMaxReplyBytes) return {};
  return {Kind::Overlong, kMaxReplyBytes, rest};
}

// CSI ? numbers u (kitty flags), c (device attributes) or S (graphics
// attributes).
ReplyScan scan_csi_reply(std::string_view bytes) {
  for (size_t i = kCsiReplyStart.size(); i < bytes.size() && i < kMaxReplyBytes; ++i) {
    char c = bytes[i];
    if (c == 'u' || c == 'c' || c == 'S') return {Kind::Reply, i + 1};
    // A byte that fits no reply settles it at once, so a key's sequence is not held back.
    if (!(c >= '0' && c <= '9') && c != ';' && c != ':') return {Kind::NotAReply};
  }
  return incomplete(bytes, DroppedSequence::Kind::Control);
}

// DCS 0|1 + r ... ST.
ReplyScan scan_capability_reply(std::string_view bytes) {
  constexpr std::string_view kMiddle = "+r";
  std::string_view after = bytes.substr(kCapabilityReplyStart.size());
  if (after.empty()) return {};
  if (after[0] != '0' && after[0] != '1') return {Kind::NotAReply};
  std::string_view middle = after.substr(1, kMiddle.size());
  // A middle cut short, empty or just "+", passes here and ends as incomplete below.
  if (!kMiddle.starts_with(middle)) return {Kind::NotAReply};
  // The whole terminator must lie within the limit; one split by it makes the reply overlong.
  size_t end = bytes.substr(0, kMaxReplyBytes).find(kStringTerminator);
  if (end != std::string_view::npos) return {Kind::Reply, end + kStringTerminator.size()};
  return incomplete(bytes, DroppedSequence::Kind::String);
}

// The whole text has to be the number: "12x", an empty text and a value too large for int all give
// nothing.
std::optional<int> number(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Empty fields are passed on too: "1;;2" gives "1", "" and "2", and an empty text gives one empty
// field.
template <typename Each>
void for_each_field(std::string_view text, char separator, Each each) {
  for (;;) {
    size_t end = text.find(separator);
    each(text.substr(0, end));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// Two digits make one byte, so "524742" gives "RGB". An odd length is refused, and so is a pair
// such as "5g", of which from_chars would read only the 5.
std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (error != std::errc() || end != hex.data() + i + 2) return std::nullopt;
    out += char(value);
  }
  return out;
}

}  // namespace

std::string capability_query(std::string_view name) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "\x1bP+q";
  for (char c : name) {
    // The cast keeps a negative char from giving a negative index.
    out += kDigits[uint8_t(c) >> 4];
    out += kDigits[uint8_t(c) & 15];
  }
  return out + std::string(kStringTerminator);
}

ReplyScan scan_reply(std::string_view bytes) {
  // Cut-off starts are tested first, or they would match neither start below and pass for typed
  // keys.
  if (is_prefix_of(bytes, kCsiReplyStart) || is_prefix_of(bytes, kCapabilityReplyStart)) return {};
  if (bytes.starts_with(kCsiReplyStart)) return scan_csi_reply(bytes);
  if (bytes.starts_with(kCapabilityReplyStart)) return scan_capability_reply(bytes);
  return {Kind::NotAReply};
}

std::string ReplyReader::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::string typed;
  // A view into pending_, which must therefore stay unchanged until the loop is done.
  std::string_view rest = pending_;
  while (!rest.empty()) {
    // Comes before the search for Esc, since the rest of a dropped string may hold an Esc of its
    // own.
    rest.remove_prefix(dropped_.skip(rest));
    size_t escape = rest.find('\x1b');
    typed.append(rest.substr(0, escape));
    if (escape == std::string_view::npos) {
      rest = {};
      break;
    }
    rest.remove_prefix(escape);
    ReplyScan scan = scan_reply(rest);
    // Everything from this Esc on waits for more bytes.
    if (scan.kind == Kind::Partial) break;
    if (scan.kind == Kind::NotAReply) {
      // Only the Esc is passed on here; the next round adds the bytes after it, so a key's
      // sequence comes out whole and in order.
      typed += rest[0];
      rest.remove_prefix(1);
      continue;
    }
    if (scan.kind == Kind::Overlong) {
      dropped_.start(scan.rest, rest.substr(0, scan.length));
    } else {
      take(rest.substr(0, scan.length));
    }
    rest.remove_prefix(scan.length);
  }
  // Builds the new string before replacing the buffer that rest points into.
  pending_ = std::string(rest);
  return typed;
}

std::string ReplyReader::finish() { return std::exchange(pending_, {}); }

// Expects a complete reply as measured by scan_reply(), so the start and the ending can be cut off
// unchecked.
void ReplyReader::take(std::string_view reply) {
  if (reply.starts_with(kCapabilityReplyStart)) {
    // "1+r" then name[=value] pairs; "0+r" says the terminal has none of them.
    std::string_view body = reply.substr(kCapabilityReplyStart.size());
    body.remove_suffix(kStringTerminator.size());
    if (!body.starts_with("1+r")) return;
    for_each_field(body.substr(3), ';', [&](std::string_view pair) {
      size_t equals = pair.find('=');
      auto name = from_hex(pair.substr(0, equals));
      auto value =
          equals == std::string_view::npos ? std::string() : from_hex(pair.substr(equals + 1));
      // A name without a value is stored with an empty one, since its presence alone can count.
      // Bad hex loses just this pair.
      if (name && value) replies_.capabilities[*name] = *value;
    });
    return;
  }
  std::string_view params =
      reply.substr(kCsiReplyStart.size(), reply.size() - kCsiReplyStart.size() - 1);
  if (reply.back() == 'u') {
    // Even 0 sets the optional: having answered at all is what shows that the terminal knows the
    // protocol.
    replies_.kitty_flags = number(params.substr(0, params.find_first_of(";:"))).value_or(0);
    return;
  }
  std::vector<int> numbers;
  for_each_field(params, ';', [&](std::string_view field) {
    if (auto value = number(field)) numbers.push_back(*value);
  });
  if (reply.back() == 'S') {
    constexpr int kSixelItem = 2;
    constexpr int kSuccess = 0;
    // Fields that are no numbers were skipped, so the count is checked too: "2;0;800;480" is
    // taken, while an error status leaves the geometry unset.
    if (numbers.size() == 4 && numbers[0] == kSixelItem && numbers[1] == kSuccess &&
        numbers[2] > 0 && numbers[3] > 0) {
      replies_.sixel_geometry = SixelGeometry{numbers[2], numbers[3]};
    }
    return;
  }
  // Set even for an empty list, to tell an answer without sixels from no answer.
  replies_.device_attributes_seen = true;
  replies_.device_attributes.insert(numbers.begin(), numbers.end());
}

// The replies can only raise the depth, and a dumb terminal stays without colours. With "colors"
// at 256, Indexed16 becomes Indexed256; 16777216 gives Truecolor. An unreadable count is taken as
// 0.
ColourDepth colour_depth_from(const TerminalReplies& replies, ColourDepth from_environment) {
  if (from_environment == ColourDepth::None) return from_environment;
  const auto& caps = replies.capabilities;
  int colours = 0;
  if (auto said = caps.find("colors"); said != caps.end())
    colours = number(said->second).value_or(0);
  if (caps.contains("RGB") || caps.contains("Tc") || colours >= 1 << 24) {
    return ColourDepth::Truecolor;
  }
  if (colours >= 256 && from_environment == ColourDepth::Indexed16) {
    return ColourDepth::Indexed256;
  }
  return from_environment;
}

// Also false when no attributes came; device_attributes_seen tells the two cases apart.
bool has_sixels(const TerminalReplies& replies) {
  constexpr int kSixelAttribute = 4;
  return replies.device_attributes.contains(kSixelAttribute);
}

}  // namespace front::terminal

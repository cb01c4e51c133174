#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pc/wiping.h"

// Key scripts drive headless runs. A script is UTF-8 text:
//   plain characters   typed through the German layout (press and release,
//                      with Shift, Alt or Ctrl around them as it needs)
//   newline            the Enter key
//   {{                 types '{'
//   {Enter} {Esc} ...  a named key, pressed and released
//   {raw 2A 1E AA}     set-1 bytes sent as they stand (hexadecimal)
//   {wait MS}          lets MS milliseconds of PC time pass
//   {shot NAME}        writes what the screen shows as NAME.png (and NAME.txt)
namespace front {

struct KeyAction {
  enum class Kind { Keys, Wait, Shot };
  Kind kind = Kind::Keys;
  pc::WipingBytes bytes;  // Keys: the set-1 bytes, in order (a password's, maybe)
  int64_t wait_ms = 0;    // Wait
  std::string shot_name;  // Shot
};

using KeyScript = std::vector<KeyAction>;

class KeyScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws KeyScriptError naming the fault and its place.
KeyScript parse_key_script(std::string_view text);

// The names {Name} accepts, for help texts.
std::string key_names();

}  // namespace front

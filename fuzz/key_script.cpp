// The key-script parser on arbitrary text: a script is either refused with
// the parser's own error or yields only actions a headless run can take.
#include "front/key_script.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  front::KeyScript script;
  try {
    script = front::parse_key_script({reinterpret_cast<const char*>(data), size});
  } catch (const front::KeyScriptError&) {
    return 0;
  }
  for (const front::KeyAction& action : script) {
    switch (action.kind) {
      case front::KeyAction::Kind::Keys:
        fuzz::check(!action.bytes.empty(), "a key action without bytes");
        break;
      case front::KeyAction::Kind::Wait:
        fuzz::check(action.wait_ms >= 0, "a wait of negative length");
        break;
      case front::KeyAction::Kind::Shot:
        fuzz::check(!action.shot_name.empty() && action.shot_name.find('/') == std::string::npos,
                    "a shot name that is empty or names a folder");
        break;
    }
  }
  return 0;
}

/*
 * Checks the parser that turns key script text into a list of actions: key bytes, waits and screen
 * shots, in the order written. Good scripts are compared by their bytes or fields, and bad ones
 * must throw an error whose text names the fault.
 */
#include "front/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using front::KeyAction;
using front::parse_key_script;
using Bytes = std::vector<uint8_t>;

// Uses EXPECT because ASSERT needs a function that returns void. An action of another kind is
// reported and its bytes are still joined.
Bytes all_key_bytes(const front::KeyScript& script) {
  Bytes bytes;
  for (const KeyAction& action : script) {
    EXPECT_EQ(action.kind, KeyAction::Kind::Keys);
    bytes.insert(bytes.end(), action.bytes.begin(), action.bytes.end());
  }
  return bytes;
}

TEST(KeyScript, KeysBecomeSetOneBytes) {
  struct Case {
    const char* script;
    Bytes bytes;
  };
  // A release is the press code with bit 7 set, so 0x15 is followed by 0x95. Extended keys repeat
  // the 0xE0 prefix before the release, a carriage return with line feed gives a single Enter, and
  // raw bytes go out as written with no release added.
  const Case cases[] = {
      {"z", {0x15, 0x95}},
      {"?", {0x2A, 0x0C, 0x8C, 0xAA}},
      {"\n", {0x1C, 0x9C}},
      {"a\r\nb", {0x1E, 0x9E, 0x1C, 0x9C, 0x30, 0xB0}},
      {"{Enter}{backspace}{ESC}", {0x1C, 0x9C, 0x0E, 0x8E, 0x01, 0x81}},
      {"{Space}{Tab}", {0x39, 0xB9, 0x0F, 0x8F}},
      {"{KpEnter}{Up}", {0xE0, 0x1C, 0xE0, 0x9C, 0xE0, 0x48, 0xE0, 0xC8}},
      {"{raw 2A 1E AA}", {0x2A, 0x1E, 0xAA}},
      {"{ raw  e0 1c }", {0xE0, 0x1C}},
      {"{{", {0x38, 0x08, 0x88, 0xB8}},  // '{' is Alt+7
      {"}", {0x38, 0x0B, 0x8B, 0xB8}},
      {"\xC3\xA4", {0x28, 0xA8}},                  // U+00E4 (a with diaeresis): its own key
      {"\xE2\x95\x94", {0x38, 0x47, 0xC7, 0xB8}},  // U+2554, double top-left corner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(all_key_bytes(parse_key_script(c.script)), c.bytes);
  }
}

// Press and release stay together in one action, so three keys give three actions and not six.
TEST(KeyScript, EachCharacterIsOneAction) {
  auto script = parse_key_script("ab{Enter}");
  ASSERT_EQ(script.size(), 3u);
  EXPECT_EQ(Bytes(script[0].bytes.begin(), script[0].bytes.end()), (Bytes{0x1E, 0x9E}));
}

TEST(KeyScript, WaitsAndShotsKeepTheirPlace) {
  auto script = parse_key_script("{shot login}x{wait 250}{shot after_x.1}");
  ASSERT_EQ(script.size(), 4u);
  EXPECT_EQ(script[0].kind, KeyAction::Kind::Shot);
  EXPECT_EQ(script[0].shot_name, "login");
  EXPECT_EQ(script[1].kind, KeyAction::Kind::Keys);
  EXPECT_EQ(script[2].kind, KeyAction::Kind::Wait);
  EXPECT_EQ(script[2].wait_ms, 250);
  EXPECT_EQ(script[3].shot_name, "after_x.1");
}

TEST(KeyScript, EmptyScriptHasNoActions) { EXPECT_TRUE(parse_key_script("").empty()); }

TEST(KeyScript, MalformedScriptsAreRefusedWithTheirPlace) {
  struct Case {
    const char* script;
    const char* message_part;
  };
  // Places count from 1: in "ab{Enter" the brace is character 3. The refused wait of 86400001 is
  // one more than the milliseconds in a day. Shot names with a slash, a leading dot or a space are
  // refused, while the dot inside "after_x.1" is accepted in the test above.
  const Case cases[] = {
      {"ab{Enter", "at character 3: '{' without a closing '}'"},
      {"{}", "empty braces"},
      {"{Foo}", "unknown key {Foo}"},
      {"{Enter 2}", "takes no arguments"},
      {"{raw}", "at least one"},
      {"{raw 2A 1G}", "not '1G'"},
      {"{raw 100}", "not '100'"},
      {"{wait}", "{wait MS}"},
      {"{wait -5}", "{wait MS}"},
      {"{wait 1.5}", "{wait MS}"},
      {"{wait 86400001}", "{wait MS}"},
      {"{shot}", "{shot NAME}"},
      {"{shot ../escape}", "{shot NAME}"},
      {"{shot .hidden}", "{shot NAME}"},
      {"{shot a b}", "{shot NAME}"},
      {"x\xC3", "at character 2: not UTF-8"},
      {"\xFF", "not UTF-8"},
      {"\xE2\x82\xAC", "U+20AC cannot be typed"},  // not in code page 437
      {"\xC3\xA9", "U+00E9 cannot be typed"},      // in code page 437, on no key
      {"\t", "U+0009 cannot be typed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    try {
      parse_key_script(c.script);
      // Records the failure without leaving the test, so the remaining scripts are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const front::KeyScriptError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
    }
  }
}

}  // namespace

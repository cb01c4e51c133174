// tovrek's login file parser on arbitrary bytes. A text it refuses ends in
// LoginFileError; a text it takes begins with the first line tovrek-digest
// writes and holds two digests in lower case; and what tovrek-digest writes
// for them parses back to the same values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "login/login_file.h"

namespace {

bool lower_case_digest(const std::string& text) {
  return login::is_digest_text(text) &&
         text.find_first_of("ABCDEF") == std::string::npos;
}

bool same(const login::CheckValues& a, const login::CheckValues& b) {
  return a.user_digest == b.user_digest && a.pass_digest == b.pass_digest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  login::CheckValues values;
  try {
    values = login::parse_login_file(text);
  } catch (const login::LoginFileError& refused) {
    fuzz::check(*refused.what() != '\0', "a login file is refused without a reason");
    return 0;
  }
  fuzz::check(lower_case_digest(values.user_digest) && lower_case_digest(values.pass_digest),
              "a login file gives a check value that is not 64 lower-case digits");
  const std::string written = login::format_login_file(values);
  const std::string_view first_line = std::string_view(written).substr(0, written.find('\n'));
  fuzz::check(text.starts_with(first_line), "a text taken as a login file lacks its first line");
  login::CheckValues again;
  try {
    again = login::parse_login_file(written);
  } catch (const login::LoginFileError& refused) {
    fuzz::fail(std::string("the login file as written is refused: ") + refused.what());
  }
  fuzz::check(same(again, values), "the login file as written gives other check values");
  fuzz::check(login::format_login_file(again) == written, "writing a login file is not stable");
  return 0;
}

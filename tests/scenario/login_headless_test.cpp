// The login through the tovrek key script on the headless front.
#include <gtest/gtest.h>

#include <string>

#include "headless_run.h"

namespace {

using scenario::run_headless;

// The clock text in the top line (UTF-8, so found by its bracket).
std::string clock_of(const scenario::HeadlessShot& shot) {
  // at() throws for a graphics shot, whose text is empty, instead of reading past the end.
  const std::string& top = shot.text.at(0);
  // Ten characters cover the clock with its brackets, as in [09:05:09]. They are plain ASCII, so
  // bytes and characters agree from the bracket on.
  return top.substr(top.find('['), 10);
}

TEST(LoginHeadless, DemoCredentialsOpenThePictureAndTheClockTicksDuringThePassword) {
  scenario::HeadlessOptions options;
  options.cmos_seconds_of_day = 9 * 3600 + 5 * 60 + 7;
  // The pause falls after three letters of the password. From 09:05:07, 2500 ms make two full
  // seconds, so the shot shows 09:05:09.
  const std::string script = "demo\ntov{wait 2500}{shot pass}rek\n{shot picture} ";
  scenario::HeadlessRun valid = run_headless(script, options);
  ASSERT_EQ(valid.exit_code, 0) << valid.message;
  const scenario::HeadlessShot& pass = valid.shot("pass");
  EXPECT_EQ(clock_of(pass), "[09:05:09]");
  EXPECT_NE(pass.text.at(24).find("User: demo "), std::string::npos) << pass.text.at(24);
  // Three typed letters give three stars; the blank after them rules out a fourth.
  EXPECT_NE(pass.text.at(25).find("Pass: *** "), std::string::npos) << pass.text.at(25);
  // The field's text starts at column 21 counted from 0; the seven characters of " Pass: " and
  // three stars put the cursor at 31.
  EXPECT_EQ(pass.cursor_column, 31);
  EXPECT_EQ(pass.cursor_row, 25);
  EXPECT_TRUE(valid.shot("picture").graphics);
  EXPECT_FALSE(valid.shot("exit").graphics);
  EXPECT_NE(valid.shot("exit").text.at(2).find("Tovrek PNG Image Viewer"), std::string::npos);

  // Only the case of the last letter is wrong, and the run still exits with 0 and shows a picture.
  scenario::HeadlessRun wrong = run_headless("demo\ntovreK\n{shot picture} ", options);
  ASSERT_EQ(wrong.exit_code, 0) << wrong.message;
  EXPECT_TRUE(wrong.echoed_lines.empty()) << "a failed login gives no message";
  EXPECT_TRUE(wrong.shot("picture").graphics);
  EXPECT_NE(wrong.shot("picture").picture.rgb, valid.shot("picture").picture.rgb)
      << "the plain viewer shows the decoy, not the sealed picture";
}

}  // namespace

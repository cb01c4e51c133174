// File names, option values and script contents reach the user's terminal
// only quoted: a name that holds an escape sequence cannot act on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_process.h"
#include "pc/exit_status.h"
#include "support/temp_folder.h"

namespace {

// Sets the terminal's title where it is printed as it is.
const std::string kTitleSequence = "\x1b]0;x\x07";
const std::string kQuotedSequence = "\\x1b]0;x\\x07";

void expect_only_quoted(const std::string& text) {
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
  EXPECT_NE(text.find(kQuotedSequence), std::string::npos) << text;
}

TEST(OutsideText, RefusedNamesAndValuesReachStderrQuoted) {
  const test_support::TempFolder folder;
  const std::string missing = (folder / ("picture" + kTitleSequence + ".png")).string();
  const std::vector<std::vector<std::string>> cases = {
      {"--front", "headless", missing},
      {"--front", "headless", "--login", missing},
      {"--front", "headless", "--keys", "@" + missing},
      {"--front", "headless", "--drive-a", missing},
      {"--front", "headless", "--shots", "/proc/" + kTitleSequence},
      {"--front", "headless", "--record", missing + "/run.png"},
      {"--front", "headless", "--time", kTitleSequence},
      {"--front", "headless", "--heap", kTitleSequence},
      {"--front", kTitleSequence},
      {"--front", "headless", "--" + kTitleSequence},
      {"--front", "headless", "a.png", kTitleSequence},
      {"--front", "headless", "--keys", "{" + kTitleSequence + "}"},
      {"--front", "headless", "--keys", "{raw " + kTitleSequence + "}"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.back());
    const scenario::ProcessResult result = scenario::run_tovrek(args);
    EXPECT_EQ(result.exit_code, 2);
    expect_only_quoted(result.err);
  }
}

// A picture that is no PNG: the viewer's message and tovrek's explanation,
// which names the host file, on stderr; the final shot holds only the PC's
// screen.
TEST(OutsideText, AShownPictureIsNamedQuoted) {
  const test_support::TempFolder folder;
  const std::filesystem::path picture = folder / ("picture" + kTitleSequence + ".png");
  std::ofstream(picture) << "not even a PNG";
  const scenario::ProcessResult result =
      scenario::run_tovrek({"--front", "headless", "--shots", folder.path().string(), "--keys",
                            "demo\nwrong\n{Space}", picture.string()});
  EXPECT_EQ(result.exit_code, pc::exit_status::kNotPng) << result.err;
  expect_only_quoted(result.err);
  std::ifstream shot(folder / "exit.txt");
  const std::string text((std::istreambuf_iterator<char>(shot)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

}  // namespace

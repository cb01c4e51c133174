// tovrek's line beside the viewer's messages names the cause in the user's
// terms, whichever login was typed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_process.h"
#include "pc/exit_status.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A real picture that was copied only in part: not a file to seal, a file to
// fetch again.
TEST(Explanation, ATruncatedOrdinaryPngIsCutShortWhateverTheLogin) {
  const fs::path original = TOVREK_SHARED_DIR "/pngsuite/basn2c08.png";
  if (!fs::exists(original)) GTEST_SKIP() << "PngSuite not found at " << original;
  const test_support::TempFolder folder;
  const fs::path cut = folder / "cut.png";
  fs::copy_file(original, cut);
  fs::resize_file(cut, fs::file_size(original) * 2 / 3);
  for (const char* login : {"demo\ntovrek\n", "demo\nwrong\n"}) {
    SCOPED_TRACE(login);
    const scenario::ProcessResult result = scenario::run_tovrek(
        {"--front", "headless", "--keys", std::string(login) + "{Space}", cut.string()});
    EXPECT_EQ(result.exit_code, pc::exit_status::kPictureNotShown) << result.err;
    EXPECT_NE(result.err.find("tovrek: " + cut.string() +
                              " is cut short: the file ends before its picture does\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("seal it"), std::string::npos) << result.err;
  }
}

}  // namespace

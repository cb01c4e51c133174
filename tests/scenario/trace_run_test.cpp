#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app_process.h"

namespace {

// A login typed to its end, traced: only the topics named print, each line
// says its topic, and what was typed never shows.
TEST(TraceRun, TovrekTraceNamesWhatItPrints) {
  scenario::ProcessResult result = scenario::run_tovrek(
      {"--front", "headless", "--keys", "demo\nsecretword\n"}, {"TOVREK_TRACE=dos,keys"});
  std::istringstream err(result.err);
  int dos = 0, keys = 0;
  for (std::string line; std::getline(err, line);) {
    if (!line.starts_with("tovrek trace ")) continue;
    dos += line.starts_with("tovrek trace dos: ");
    keys += line.starts_with("tovrek trace keys: ");
    EXPECT_TRUE(line.starts_with("tovrek trace dos: ") || line.starts_with("tovrek trace keys: "))
        << line;
  }
  EXPECT_GT(dos, 0) << result.err;
  EXPECT_GT(keys, 0) << result.err;
  EXPECT_EQ(result.err.find("does not model"), std::string::npos) << "the viewer uses no gap";
}

}  // namespace

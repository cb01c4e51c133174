// The window and terminal fronts are plugins that tovrek opens only when
// they are chosen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app_process.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The dynamic loader's own account (LD_DEBUG) of what a headless run loads.
TEST(FrontPlugins, AHeadlessRunLoadsNeitherSdlNorChafa) {
  const scenario::ProcessResult result = scenario::run_tovrek(
      {"--front", "headless", "--keys", "demo\nwrong\n{Space}"}, {"LD_DEBUG=libs"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  if (result.err.find("libz.so") == std::string::npos) {
    GTEST_SKIP() << "the dynamic loader does not report what it loads";
  }
  EXPECT_EQ(result.err.find("libSDL2"), std::string::npos);
  EXPECT_EQ(result.err.find("libchafa"), std::string::npos);
  EXPECT_EQ(result.err.find("tovrek-window.so"), std::string::npos);
  EXPECT_EQ(result.err.find("tovrek-terminal.so"), std::string::npos);
}

// A tovrek copied without its plugins names the one it misses; one that
// cannot be loaded is named with the package its library comes from.
TEST(FrontPlugins, AMissingOrBrokenPluginIsNamedInTheMessage) {
  const test_support::TempFolder folder("tovrek-plugins");
  const fs::path binary = folder / "tovrek";
  fs::copy_file(TOVREK_BINARY_DIR "/src/app/tovrek", binary);

  scenario::ProcessResult result = scenario::run_tovrek_at(binary, {"--front", "terminal"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("not installed: no tovrek-terminal.so beside " + binary.string()),
            std::string::npos)
      << result.err;

  std::ofstream(folder / "tovrek-window.so") << "not a library\n";
  result = scenario::run_tovrek_at(binary, {"--front", "window"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("cannot load " + (folder / "tovrek-window.so").string() +
                            " (is the Debian package libsdl2-2.0-0 installed?)"),
            std::string::npos)
      << result.err;
}

// A plugin from another build of tovrek is refused before its entry is
// called, naming both versions.
TEST(FrontPlugins, APluginOfAnotherVersionIsRefused) {
  const test_support::TempFolder folder("tovrek-plugins");
  const fs::path binary = folder / "tovrek";
  fs::copy_file(TOVREK_BINARY_DIR "/src/app/tovrek", binary);
  const fs::path plugin = folder / "tovrek-window.so";
  struct Case {
    const char* stand_in;
    std::string built_for;
  };
  const Case cases[] = {{PLUGIN_OF_OTHER_VERSION, "tovrek 0.0.1-other"},
                        {PLUGIN_WITHOUT_VERSION, "a tovrek without version checks"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stand_in);
    fs::copy_file(c.stand_in, plugin, fs::copy_options::overwrite_existing);
    const scenario::ProcessResult result = scenario::run_tovrek_at(binary, {"--front", "window"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "tovrek: " + plugin.string() + " was built for " + c.built_for +
                              ", not for this tovrek " TOVREK_VERSION
                              ": install the plugins that came with it\n");
  }
}

// Where no display can be reached the window says so in one line, without
// the complaints of the libraries it tried, and names DISPLAY only when it
// is set.
TEST(FrontPlugins, AnUnreachableDisplayIsOneLineOfTovreks) {
  if (!fs::exists(TOVREK_BINARY_DIR "/src/app/tovrek-window.so")) {
    GTEST_SKIP() << "this build has no window front";
  }
  struct Case {
    std::vector<std::string> env;
    std::string hint;
  };
  // Leak checking off, as for every window run: SDL's libraries keep memory.
  const Case cases[] = {
      {{"ASAN_OPTIONS=detect_leaks=0", "DISPLAY=:65000"}, "(is DISPLAY right?)"},
      {{"ASAN_OPTIONS=detect_leaks=0"}, "(DISPLAY is not set)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    const scenario::ProcessResult result = scenario::run_tovrek({"--front", "window"}, c.env, "");
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "tovrek: cannot open a window: no display is reachable " + c.hint + "\n");
  }
}

}  // namespace

// Each tool's options as its --help lists them (made from the tool's one
// table) are exactly the ones the README's table and the manual page name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>

#include "tool_run.h"

namespace {

using namespace tool_test;
using Names = std::set<std::string>;

const fs::path kSource = TOVREK_SOURCE_DIR;

std::string text_of(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The option ("--" and lower-case letters and dashes) that follows each
// `marker` in `text`; the marker ends with the option's "--".
Names options_after(const std::string& text, const std::string& marker) {
  Names names;
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    size_t end = at + marker.size();
    while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) ||
                                 text[end] == '-')) {
      ++end;
    }
    const size_t start = at + marker.size() - 2;
    names.insert(text.substr(start, end - start));
  }
  return names;
}

// "  --name ..." lines of --help.
Names help_options(const fs::path& tool) {
  const ToolRun run = run_program(tool, {"--help"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return options_after(run.out, "\n  --");
}

// The first cells of the table under the heading "### NAME's options".
Names readme_options(const std::string& name) {
  const std::string readme = text_of(kSource / "README.md");
  const size_t heading = readme.find("### " + name + "'s options\n");
  EXPECT_NE(heading, std::string::npos) << "no options heading for " << name;
  if (heading == std::string::npos) return {};
  const size_t table = readme.find("\n|", heading);
  const size_t end = readme.find("\n\n", table);
  return options_after(readme.substr(table, end - table), "\n| `--");
}

// The .B/.BI lines of the OPTIONS section, with roff's "\-" read as "-".
Names manual_options(const std::string& name) {
  std::string page = text_of(kSource / "man" / (name + ".1"));
  for (size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) {
    page.erase(at, 1);
  }
  const size_t start = page.find("\n.SH OPTIONS\n");
  EXPECT_NE(start, std::string::npos) << "no OPTIONS section in " << name << ".1";
  if (start == std::string::npos) return {};
  const size_t end = page.find("\n.SH ", start + 1);
  const std::string section = page.substr(start, end - start);
  Names names = options_after(section, "\n.B --");
  names.merge(options_after(section, "\n.BI --"));
  return names;
}

TEST(ToolOptionDocs, ReadmeAndManualNameExactlyTheOptionsOfHelp) {
  for (const auto& [name, tool] : {std::pair{"tovrek-seal", kSealTool},
                                   std::pair{"tovrek-digest", kDigestTool}}) {
    SCOPED_TRACE(name);
    const Names options = help_options(tool);
    EXPECT_GE(options.size(), 3u) << "--help lists no options";
    EXPECT_EQ(readme_options(name), options);
    EXPECT_EQ(manual_options(name), options);
  }
}

// Standard output that cannot be written is a failure with one line.
TEST(ToolOptionDocs, LostStandardOutputEndsWithStatusOne) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Case {
    fs::path tool;
    std::string args;
    std::string input;
  };
  const std::string sh_quote = "'";
  for (const Case& c : {Case{kDigestTool, "", "demo\ntovrek-demo\n"},
                        Case{kDigestTool, "--help", ""}, Case{kSealTool, "--help", ""},
                        Case{kSealTool, "--version", ""},
                        Case{kSealTool,
                             "--inspect " + (fs::path(TOVREK_SHARED_DIR) / "pngsuite/basn0g01.png")
                                                .string(),
                             ""}}) {
    SCOPED_TRACE(c.tool.filename().string() + " " + c.args);
    if (c.args.starts_with("--inspect") && !fs::exists(TOVREK_SHARED_DIR "/pngsuite")) continue;
    const ToolRun run = run_program(
        "/bin/sh", {"-c", "printf %s " + sh_quote + c.input + sh_quote + " | " + c.tool.string() +
                              " " + c.args + " > /dev/full"});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find("cannot write to standard output"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

}  // namespace

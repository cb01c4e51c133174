/*
 * Checks how the command line is read and refused, and that the written documentation agrees with
 * the program. A few tests call the app functions directly with a fixed host, while the others
 * start the built program and look at its exit code, its output and the files it makes. The last
 * part cuts option names and exit statuses out of the help text, the README and the manual page
 * and compares them as sets with the program's own tables. A new option or status therefore has to
 * be added to those texts too, in the layout that the small text finders here expect.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/options.h"
#include "app_process.h"
#include "front/messages.h"
#include "pc/exit_status.h"
#include "pc/layout.h"
#include "support/temp_folder.h"

namespace {

using scenario::run_tovrek;

// Passed in place of the real host, so that the direct tests give the same result on a desktop and
// on a build machine.
const app::HostEnvironment kNoDisplayNoTerminal{};

// Keeps only the boot part of the result. The caller names a front itself, since choose_front
// finds none for this host.
app::BootOptions parse(std::vector<std::string> args) {
  return app::parse_command_line(args, kNoDisplayNoTerminal).boot;
}

TEST(AppOptions, ValuesReachTheBootOptions) {
  app::BootOptions boot = parse({"--front", "headless", "--time=23:59:58", "--heap", "32000",
                                 "--no-inflate-service", "--keys", "z{Enter}"});
  EXPECT_EQ(boot.front, app::FrontKind::Headless);
  // This is 86398, two seconds before the end of the day's 86400.
  EXPECT_EQ(boot.cmos_seconds_of_day, 23 * 3600 + 59 * 60 + 58);
  // 32000 is the smallest heap accepted; the table of bad input below has 31999 refused.
  EXPECT_EQ(boot.heap_bytes, 32000u);
  EXPECT_FALSE(boot.inflate_service);
  // A name in braces counts as one key, so the script is z and Enter.
  EXPECT_EQ(boot.keys.size(), 2u);
  // With neither --drive-a nor --image given, the drive is the demo folder and the image stays
  // unset.
  EXPECT_EQ(boot.drive_a, app::demo_drive());
  EXPECT_FALSE(boot.image.has_value());
}

TEST(AppOptions, ChoiceOfFrontFollowsTheHost) {
  // This build's fronts decide what a display or a terminal gives; without
  // either there is nothing to show on.
  EXPECT_THROW(app::choose_front(kNoDisplayNoTerminal), app::UsageError);
  // EXPECT_THROW does not hand over the exception, so a second call catches it to read the
  // message. If nothing is thrown, this block checks nothing, but the line above has already
  // failed.
  try {
    app::choose_front(kNoDisplayNoTerminal);
  } catch (const app::UsageError& error) {
    EXPECT_NE(std::string(error.what()).find("--front headless"), std::string::npos);
  }
}

// Bad input: one line on stderr naming the fault, exit status 2, nothing run.
TEST(AppOptions, BadInputGivesOneLineAndExitTwo) {
  struct Case {
    std::vector<std::string> args;
    // A part of the error line that is enough to tell this fault from the others; it also labels
    // the case when a check fails.
    const char* names;
  };
  // The heap cases stand one step outside each limit, 31999 and 256001. After a bare "--", a word
  // such as --x.png is taken as a picture and not as an option. The relative picture names
  // reported as unreadable must not exist in the folder the tests run in.
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--front", "headless", "stray.png"}, "cannot read the image file stray.png"},
      {{"--front", "headless", "a.png", "b.png"}, "more than one picture given: 'b.png'"},
      {{"--front", "headless", "--", "--x.png"}, "cannot read the image file --x.png"},
      {{"--front", "headless", "--image", "a.png", "b.png"}, "the picture is given twice"},
      {{"--front", "headless", "--drive-a", "/tmp", "a.png"}, "exclude each other"},
      {{"--front", "headless", "--keys", "@/dev/null"}, "not a regular file"},
      {{"--front", "headless", "--keys", "@/tmp"}, "not a regular file"},
      {{"--front", "headless", "--layout", "typed"}, "--layout works only with the window"},
      {{"--front=window", "--layout", "qwerty"}, "--layout needs positional or typed"},
      {{"--front", "terminal", "--shots", "/tmp"}, "--shots works only with the headless and"},
      {{"--front", "headless", "--record", "/nonexistent/run.png"}, "cannot write the recording"},
      {{"--front", "headless", "--drive-a"}, "--drive-a needs a value"},
      {{"--front", "tv"}, "--front needs window, terminal or headless"},
      {{"--front", "headless", "--drive-a", "/nonexistent/tovrek"}, "cannot read the drive A:"},
      {{"--front", "headless", "--image", "/nonexistent/x.png"}, "cannot read the image file"},
      {{"--front", "headless", "--image", "/tmp"}, "cannot read the image file"},
      {{"--front", "headless", "--keys", "{Foo}"}, "unknown key {Foo}"},
      {{"--front", "headless", "--keys", "@/nonexistent/keys"}, "cannot read the key script"},
      {{"--front", "headless", "--heap", "31999"}, "--heap needs a number of bytes from 32000"},
      {{"--front", "headless", "--heap", "256001"}, "--heap needs"},
      {{"--front", "headless", "--heap", "12k"}, "--heap needs"},
      {{"--front", "headless", "--time", "24:00:00"}, "--time needs HH:MM:SS"},
      {{"--front", "headless", "--time", "1:2:3"}, "--time needs HH:MM:SS"},
      {{"--front", "headless", "--time", "12:60:00"}, "--time needs HH:MM:SS"},
      {{"--front", "headless", "--time", "12:00:00x"}, "--time needs HH:MM:SS"},
      {{"--front", "headless", "--shots", "/proc/tovrek"}, "cannot write shots to"},
      {{"--front", "headless", "--shots", TOVREK_SOURCE_DIR "/README.md"},
       "/README.md: Not a directory"},
      {{"--front", "headless", "--fullscreen"}, "--fullscreen works only with the window"},
      {{"--no-inflate-service=1"}, "takes no value"},
      {{}, "use --front headless"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    scenario::ProcessResult result = run_tovrek(c.args);
    EXPECT_EQ(result.exit_code, 2);
    // Exactly one newline means that the message is a finished line and that nothing, such as a
    // usage text, follows it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(c.names), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
  }
}

// A named pipe with no writer would block a plain open for ever.
TEST(AppOptions, NamedPipesAreRefusedNotWaitedOn) {
  test_support::TempFolder folder;
  const std::string pipe = (folder / "pipe").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The three ways to name an input file: as a plain argument, after --image, and as a key script
  // after "@".
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--front", "headless", pipe},
                                             {"--front", "headless", "--image", pipe},
                                             {"--front", "headless", "--keys", "@" + pipe}}) {
    scenario::ProcessResult result = run_tovrek(args);
    EXPECT_EQ(result.exit_code, 2) << args.back();
    EXPECT_NE(result.err.find(pipe + ": not a regular file"), std::string::npos) << result.err;
  }
}

// The picture as a plain argument, the script from standard input, values
// after '=': the demo login runs to its end (a script that did not reach
// the program would end with 124).
TEST(AppOptions, PlainPictureAndScriptFromStandardInput) {
  const std::string picture = (app::demo_drive() / "kwem" / "flag_M7c.png").string();
  test_support::TempFolder shots;
  // The last argument is the text for standard input, which --keys=@- reads. Its final blank is a
  // key too: it leaves the picture, so that the run ends by itself.
  scenario::ProcessResult result = run_tovrek({"--front=headless", "--time=09:00:00", "--keys=@-",
                                               "--shots=" + shots.path().string(), picture},
                                              {}, "demo\ntovrek\n{shot picture} ");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(result.err.empty()) << result.err;
  EXPECT_TRUE(std::filesystem::exists(shots / "picture.png"));
  EXPECT_TRUE(std::filesystem::exists(shots / "exit.txt"));
}

TEST(AppOptions, VersionComesFromTheBuild) {
  scenario::ProcessResult result = run_tovrek({"--version"});
  EXPECT_EQ(result.exit_code, 0);
  // Compared whole, so a stray word or a missing newline fails as well.
  EXPECT_EQ(result.out, std::string("tovrek ") + TOVREK_VERSION + "\n");
}

TEST(AppOptions, HelpNamesEveryOption) {
  scenario::ProcessResult result = run_tovrek({"--help"});
  EXPECT_EQ(result.exit_code, 0);
  for (const std::string& option : app::option_names()) {
    if (option == "-h") continue;  // the short name --help has kept to itself
    // Two blanks must stand before the name and white space right after it, so a longer option
    // that merely starts with the same letters does not count. For --heap the character looked at
    // is at + 8. Only the first match is examined.
    const size_t at = result.out.find("  " + option);
    EXPECT_TRUE(at != std::string::npos && std::isspace(result.out[at + 2 + option.size()]))
        << option;
  }
  // Things the option table does not hold: forms of the key script, the exit status of a script
  // that ran out, and the plain picture argument.
  for (const char* more : {"{raw", "{wait", "{shot", "124", "@-", "PICTURE.png"}) {
    EXPECT_NE(result.out.find(more), std::string::npos) << more;
  }
  EXPECT_TRUE(result.err.empty());
}

// Options given twice, or --force without --record, are refused before
// anything is made: no --shots folder appears.
TEST(AppOptions, RefusedCommandLinesMakeNothing) {
  test_support::TempFolder folder;
  // Two levels deep, so that looking for "made" also catches a run that created only the parent
  // folder.
  const std::string shots = (folder / "made" / "shots").string();
  // In the first four lists --shots stands ahead of the fault, so a program that made the folder
  // as soon as it met the option would be caught. The last list asks for help twice under its two
  // names.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--front", "headless", "--shots", shots, "--front", "headless"},
           {"--front", "headless", "--shots", shots, "--heap", "1"},
           {"--front", "headless", "--shots", shots, "--record", "/nonexistent/x.png"},
           {"--shots", shots, "a.png", "b.png"},
           {"-h", "--help"}}) {
    scenario::ProcessResult result = run_tovrek(args);
    EXPECT_EQ(result.exit_code, 2) << args.back();
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "made")) << result.err;
  }
  // Without a display or a terminal, a command line that is wrong in itself
  // says so, not that there is nowhere to show.
  EXPECT_NE(run_tovrek({"a.png", "b.png"}).err.find("more than one picture"), std::string::npos);
  EXPECT_NE(run_tovrek({"--heap", "1"}).err.find("--heap needs"), std::string::npos);
  EXPECT_NE(run_tovrek({"--keys", "x", "--keys", "y"}).err.find("--keys is given more than once"),
            std::string::npos);
}

// What --help and --version print must reach standard output whole.
TEST(AppOptions, ALostWriteOnStandardOutputIsAnError) {
  for (const char* option : {"--help", "--version"}) {
    // Every write to /dev/full fails for lack of space. Output this short may sit in a buffer
    // until it is flushed, so the failure can show as late as that. The shell is needed for the
    // redirections.
    const std::string command =
        std::string(TOVREK_BINARY_DIR "/src/app/tovrek ") + option + " >/dev/full 2>/dev/null";
    const int status = std::system(command.c_str());
    // WEXITSTATUS means something only after a normal exit, hence the order. Status 1 also tells
    // this failure from the 2 of a bad command line and from the shell's 127 for a program it
    // cannot find.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << option;
  }
}

// The options named in `text`: words that start with "--", and "-h", where
// "\-" is a dash (as troff writes it).
std::set<std::string> options_named(std::string text) {
  // The search goes on from the same place because the text has become one character shorter
  // there; "\-\-heap" turns into "--heap" in two rounds.
  for (size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) {
    text.replace(at, 2, "-");
  }
  // Digits and capitals end a word, so an option named with one would be cut short and not match
  // the table.
  auto word_char = [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; };
  std::set<std::string> named;
  for (size_t at = 0; at < text.size(); ++at) {
    // A dash inside a word starts nothing: "read-only" gives no option.
    if (text[at] != '-' || (at > 0 && word_char(text[at - 1]))) continue;
    size_t end = at;
    while (end < text.size() && word_char(text[end])) ++end;
    std::string word = text.substr(at, end - at);
    // The size test drops a bare "--", which only marks the end of the options.
    if (word.starts_with("--") && word.size() > 2) named.insert(word);
    if (word == "-h") named.insert(word);
    // The loop's own step then passes the character that ended the word, which cannot begin an
    // option.
    at = end;
  }
  return named;
}

// The first cells of the README's option table.
std::string readme_option_cells(const std::string& readme) {
  std::string cells;
  size_t at = readme.find("| Option | Meaning |");
  if (at == std::string::npos) return cells;
  // The inner search finds the end of the header row, the outer one the end of the rule below it.
  at = readme.find('\n', readme.find('\n', at) + 1) + 1;  // past the header and the rule
  // The table ends at the first line that does not start with a bar.
  while (at < readme.size() && readme[at] == '|') {
    // A bar inside a cell is written "\|" in the table, so only a bar without a backslash before
    // it closes the cell.
    size_t end = at + 1;
    while (end < readme.size() && !(readme[end] == '|' && readme[end - 1] != '\\')) ++end;
    // The newline keeps the last word of one cell from running into the first of the next.
    cells += readme.substr(at + 1, end - at - 1) + "\n";
    at = readme.find('\n', end) + 1;
  }
  return cells;
}

// The tag lines of the manual page's OPTIONS section.
std::string man_option_tags(const std::string& page) {
  std::string tags;
  size_t from = page.find(".SH OPTIONS");
  size_t to = page.find("\n.SH", from + 1);
  // npos is the largest value there is: with no further .TP the loop ends, and with no later
  // section it runs to the end of the page. A page without the heading gives no tags.
  for (size_t at = page.find(".TP\n", from); at < to; at = page.find(".TP\n", at + 1)) {
    // Skips the four characters of ".TP" and its newline; the tag is the line after the macro.
    size_t line = at + 4;
    tags += page.substr(line, page.find('\n', line) - line) + "\n";
  }
  return tags;
}

// Declared early because the next test uses it before its definition.
std::string source_file(const char* name);

// The README and the manual page list exactly the options of the table that
// the parser and --help are made from.
TEST(AppOptions, ReadmeAndManPageListExactlyTheOptions) {
  const std::vector<std::string> names = app::option_names();
  // Equality of sets works both ways: an option missing from a text fails, and so does one that
  // the program no longer has. "-h" is among the names, which is why options_named looks for it
  // specially.
  const std::set<std::string> expected(names.begin(), names.end());
  EXPECT_EQ(options_named(readme_option_cells(source_file("README.md"))), expected);
  EXPECT_EQ(options_named(man_option_tags(source_file("man/tovrek.1"))), expected);
  // The heap's range comes from where the PC lays out its memory.
  const std::string range = std::to_string(pc::layout::kHeapMinBytes) + " to " +
                            std::to_string(pc::layout::kHeapMaxBytes);
  // The words and both numbers must stand on one line in this exact form; wrapping the text
  // between them fails the test.
  EXPECT_NE(source_file("README.md").find("heap, " + range), std::string::npos);
  EXPECT_NE(source_file("man/tovrek.1").find("heap, " + range), std::string::npos);
}

// The numbers named in the part of `text` from `start` to `end`.
std::set<int> exit_statuses_named(const std::string& text,
                                  const std::string& start = "Exit status:",
                                  const std::string& end = "\n\n") {
  size_t from = text.find(start);
  if (from == std::string::npos) return {};
  // With `start` of 12 characters found at 100 and `end` at 300, this takes 188 characters from
  // 112. If `end` is missing, the length is huge and substr stops at the end of the text.
  // Searching from `from` is right for the manual page too, as the newline before the section's
  // own heading lies behind it.
  std::string part = text.substr(from + start.size(), text.find(end, from) - from - start.size());
  std::set<int> named;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t at = 0; at < part.size(); ++at) {
    // A number is taken at its first digit only, so 124 does not also give 24 and 4. Any other
    // figure in the passage would count as a status.
    if (!digit(part[at]) || (at > 0 && digit(part[at - 1]))) continue;
    named.insert(std::stoi(part.substr(at)));
  }
  return named;
}

// A file that cannot be read gives an empty string, in which the finders above find nothing, so
// the comparisons fail.
std::string source_file(const char* name) {
  std::ifstream in(std::filesystem::path(TOVREK_SOURCE_DIR) / name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AppOptions, HelpReadmeAndManPageNameEveryExitStatus) {
  // These two are put in by hand and the rest come from kMeanings; in a set, a status present in
  // both counts once.
  std::set<int> expected{pc::exit_status::kViewerDone, pc::exit_status::kHeapOverflow};
  for (const pc::exit_status::Meaning& meaning : pc::exit_status::kMeanings) {
    expected.insert(meaning.status);
  }
  // The default markers take the text from "Exit status:" to the first blank line, so a blank line
  // within the list would hide what follows it. The manual page is cut by its section headings
  // instead.
  EXPECT_EQ(exit_statuses_named(run_tovrek({"--help"}).out), expected);
  EXPECT_EQ(exit_statuses_named(source_file("README.md")), expected) << "the README";
  EXPECT_EQ(exit_statuses_named(source_file("man/tovrek.1"), ".SH EXIT STATUS", "\n.SH"), expected)
      << "the man page";
}

}  // namespace

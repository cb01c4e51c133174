/*
 * Turns the command line into one BootOptions, or throws UsageError with a message for the user.
 * split_options sorts the arguments into raw strings and flags by looking them up in one option
 * table, which also yields the --help text and the list of names. parse_command_line then converts
 * and checks the values, picks a front and gathers in boot.inputs the identity of the files the
 * run reads. That order matters: the front is settled before a key script is read, the inputs are
 * complete before the recording is checked against them, and the shot folder is made last.
 */
#include "app/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <variant>

#include "front/partial_file.h"
#include "keymap/quote.h"
#include "pc/drive.h"
#include "pc/wiping.h"

namespace app {

namespace {

#ifdef TOVREK_HAVE_WINDOW
// Decides only whether a window may be guessed from the host. In a build without it choose_front
// passes over a display, while an explicit "--front window" is still accepted here.
constexpr bool kHaveWindow = true;
#else
constexpr bool kHaveWindow = false;
#endif

// Greedy word wrap to lines of at most `width` columns, each ended by a newline.
std::string wrapped(std::string_view text, size_t width) {
  std::string out;
  size_t line_start = 0;
  size_t at = 0;
  while (at < text.size()) {
    // The last word has no space after it: find then gives npos, min brings it down to the text's
    // size, and the step to end + 1 ends the loop.
    size_t end = std::min(text.find(' ', at), text.size());
    // The 1 is the space that would join the word to the line. With width 10, "aaaa bbbb cc" keeps
    // "bbbb" on the first line (4 + 1 + 4 = 9) but breaks before "cc" (9 + 1 + 2 = 12). A word
    // wider than the width is not split; it gets a line of its own.
    if (out.size() > line_start && out.size() - line_start + 1 + (end - at) > width) {
      out += '\n';
      line_start = out.size();
    } else if (out.size() > line_start) {
      out += ' ';
    }
    out.append(text.substr(at, end - at));
    at = end + 1;
  }
  return out + '\n';
}

std::string exit_status_text() {
  namespace status = pc::exit_status;
  std::string text = "Exit status: the viewer's (" + std::to_string(status::kViewerDone) + ", or " +
                     std::to_string(status::kHeapOverflow) + " when its heap runs out)";
  // The further statuses come from the table in pc::exit_status, so an entry added there shows up
  // in --help without a change here.
  for (const status::Meaning& meaning : status::kMeanings) {
    text += "; " + std::to_string(meaning.status) + " " + std::string(meaning.text);
  }
  constexpr size_t kHelpWidth = 76;
  return wrapped(text + ".", kHelpWidth);
}

// The whole text must be the number: "12k" stops at the 'k' and gives nullopt, as do an empty
// text, a leading space or '+', and a value too large for long. A minus sign is accepted, so
// callers check the range themselves.
std::optional<long> whole_number(const std::string& text) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Both digits of each field are required, so "7:30:00" is refused. "23:59:59" gives 23 * 3600 + 59
// * 60 + 59 = 86399, the largest result.
int seconds_of_day(const std::string& text) {
  auto field = [&](size_t at, int limit) -> std::optional<int> {
    char tens = text[at], ones = text[at + 1];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return std::nullopt;
    int value = (tens - '0') * 10 + (ones - '0');
    return value <= limit ? std::optional<int>(value) : std::nullopt;
  };
  // The length is tested first, and field is called only for a text of this shape, since it
  // indexes the text without checking bounds.
  bool shaped = text.size() == 8 && text[2] == ':' && text[5] == ':';
  auto hours = shaped ? field(0, 23) : std::nullopt;
  auto minutes = shaped ? field(3, 59) : std::nullopt;
  auto seconds = shaped ? field(6, 59) : std::nullopt;
  if (!hours || !minutes || !seconds) {
    throw UsageError("--time needs HH:MM:SS (00:00:00 to 23:59:59), got '" + keymap::quoted(text) +
                     "'");
  }
  return *hours * 3600 + *minutes * 60 + *seconds;
}

uint32_t heap_bytes(const std::string& text) {
  auto bytes = whole_number(text);
  // The range is tested as long, before the cast: -1 cast to uint32_t at once would turn into
  // 4294967295.
  if (!bytes || *bytes < long(pc::layout::kHeapMinBytes) ||
      *bytes > long(pc::layout::kHeapMaxBytes)) {
    throw UsageError("--heap needs a number of bytes from " +
                     std::to_string(pc::layout::kHeapMinBytes) + " to " +
                     std::to_string(pc::layout::kHeapMaxBytes) + ", got '" + keymap::quoted(text) +
                     "'");
  }
  return uint32_t(*bytes);
}

FrontKind front_kind(const std::string& text) {
  if (text == "window") return FrontKind::Window;
  if (text == "terminal") return FrontKind::Terminal;
  if (text == "headless") return FrontKind::Headless;
  throw UsageError("--front needs window, terminal or headless, got '" + keymap::quoted(text) +
                   "'");
}

KeyLayout key_layout(const std::string& text) {
  if (text == "positional") return KeyLayout::Positional;
  if (text == "typed") return KeyLayout::Typed;
  throw UsageError("--layout needs positional or typed, got '" + keymap::quoted(text) + "'");
}

// Reads what is left of `fd` into `text`; false on a read error.
bool read_rest(int fd, pc::WipingText& text) {
  constexpr size_t kReadBytes = 4096;
  for (;;) {
    const size_t used = text.size();
    // Room for a full read is added first and cut back to what arrived. If 100 bytes come, the
    // text grows by 100; at the end of input, on an error or after an interrupted call it returns
    // to its former size, so no padding bytes reach the parser.
    text.resize(used + kReadBytes);
    const ssize_t n = read(fd, text.data() + used, kReadBytes);
    if (n < 0 && errno == EINTR) {
      text.resize(used);
      continue;
    }
    text.resize(used + size_t(std::max<ssize_t>(n, 0)));
    // A short read is not the end, as pipes and terminals deliver in pieces; only a read of 0
    // bytes ends the loop with success.
    if (n <= 0) return n == 0;
  }
}

// A key script from a file or, for "-", standard input, which becomes one
// of `inputs` when it is a file. It may hold a password: it is read straight
// into a buffer that is wiped wherever it is freed, not through stream
// buffers. The file must be a regular one (a named pipe is refused, not
// waited on).
front::KeyScript read_key_script(const std::string& source, std::vector<front::FileId>& inputs) {
  pc::WipingText text;
  if (source == "-") {
    struct stat status {};
    // Only redirected standard input, as in "< keys.txt", has a file that a recording could
    // replace; a pipe or a terminal adds nothing to the inputs.
    if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
      inputs.push_back({status.st_dev, status.st_ino});
    }
    if (!read_rest(STDIN_FILENO, text)) {
      throw UsageError("cannot read the key script from standard input");
    }
  } else {
    pc::HostFile file;
    try {
      file = pc::open_regular_file(source, "the key script file");
    } catch (const std::runtime_error& error) {
      throw UsageError(error.what());
    }
    // The identity is taken from the open descriptor, not from the path, so it belongs to the very
    // file that is read.
    if (std::optional<front::FileId> id = front::file_id(file.fd())) inputs.push_back(*id);
    if (!read_rest(file.fd(), text)) {
      throw UsageError("cannot read the key script file " + keymap::quoted(source));
    }
  }
  return front::parse_key_script({text.data(), text.size()});
}

// SCRIPT as it stands, @FILE from a regular file, @- from standard input.
front::KeyScript key_script(const std::string& value, std::vector<front::FileId>& inputs) {
  // The test for empty guards value[0]. A value that begins with '@' is taken as a source, so an
  // inline script cannot start with that character.
  if (value.empty() || value[0] != '@') return front::parse_key_script(value);
  return read_key_script(value.substr(1), inputs);
}

void check_drive_folder(const std::filesystem::path& folder) {
  std::error_code error;
  // Opening a listing tests in one step that the path exists, is a folder and may be read; the
  // entries themselves are not looked at.
  std::filesystem::directory_iterator listing(folder, error);
  if (error) {
    throw UsageError("cannot read the drive A: folder " + keymap::quoted(folder.string()) + ": " +
                     error.message());
  }
}

// Opens the picture now so that an unreadable one is reported as a usage error before a PC is set
// up; boot_and_run opens it again for the run. The identity returned goes into boot.inputs.
std::optional<front::FileId> check_image_file(const std::filesystem::path& image) {
  try {
    pc::HostFile file = pc::open_regular_file(image);
    return front::file_id(file.fd());
  } catch (const std::runtime_error& error) {
    throw UsageError(error.what());
  }
}

// A recording never replaces a file the run reads, and replaces another
// file only with --force.
void check_record_file(const std::filesystem::path& file, const BootOptions& boot) {
  const std::string name = keymap::quoted(file.string());
  // A bare name such as "run.png" has an empty parent path, which stands for the working folder. A
  // path such as "out/" has an empty file name and is refused below.
  std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  if (file.filename().empty() || !std::filesystem::is_directory(folder) ||
      access(folder.c_str(), W_OK) != 0) {
    throw UsageError("cannot write the recording " + name);
  }
  // Comes before the --force test, so that --force cannot lift it. It sees just the files already
  // in boot.inputs, so the caller must have added them all by now.
  if (front::names_one_of(file, boot.inputs)) {
    throw UsageError("will not record over " + name +
                     ": it is an input of this run (not even with --force)");
  }
  if (!boot.force && front::file_id(file, false)) {
    throw UsageError("the recording " + name + " exists: --force replaces it");
  }
}

void make_shot_folder(const std::filesystem::path& folder) {
  std::error_code error;
  // Makes missing parent folders too, and an existing folder is no error. Each later test runs
  // only while `why` is empty, so the first reason found is the one reported.
  std::filesystem::create_directories(folder, error);
  std::string why = error ? error.message() : "";
  if (why.empty() && !std::filesystem::is_directory(folder)) why = "not a folder";
  if (why.empty() && access(folder.c_str(), W_OK) != 0) why = std::strerror(errno);
  if (!why.empty()) {
    throw UsageError("cannot write shots to " + keymap::quoted(folder.string()) + ": " + why);
  }
}

// The options as they come, before their values are checked together.
struct RawOptions {
  // An optional keeps "not given" apart from "given but empty": "--image=" holds an empty string,
  // which still counts as given when the options are checked against each other.
  std::optional<std::string> front, drive_a, image, keys, shots, time, heap, layout, record, login;
  bool no_inflate_service = false, fullscreen = false, force = false, help = false, version = false;
  std::vector<std::string> plain;  // arguments that are no option: the picture
};

// One option of the command line: what the parser takes and --help says.
struct Option {
  std::string_view name;
  std::string_view alias;  // another name, or empty
  std::string_view value;  // the value's placeholder in --help; empty for a flag
  std::string help;        // its lines in --help, broken where they break there
  // The member of RawOptions this option fills. Its type, not the `value` text, tells
  // split_options whether the option takes a value, so a flag's row needs a bool member and an
  // empty `value`.
  std::variant<std::optional<std::string> RawOptions::*, bool RawOptions::*> field;
};

// Built once and kept for the whole process, since option_named hands out pointers into it and
// split_options tells options apart by those addresses. A new option needs a row here, a member in
// RawOptions and a place in parse_command_line that uses it.
const std::vector<Option>& option_table() {
  using R = RawOptions;
  static const std::vector<Option> table = {
      {"--front", "", "window|terminal|headless",
       "where the viewer shows (default: a window when a display is\n"
       "there, else this terminal; a window that cannot open falls\n"
       "back to this terminal)",
       &R::front},
      {"--drive-a", "", "DIR", "host folder used as drive A: (default: the bundled demo drive)",
       &R::drive_a},
      {"--image", "", "FILE", "a drive A: holding only FILE as a:\\kwem\\flag_M7c.png", &R::image},
      {"--keys", "", "SCRIPT",
       "headless: the keys to type; @FILE reads the script from FILE,\n"
       "@- from standard input. A script on the command line is\n"
       "seen by every local user: put a password in @FILE or @-",
       &R::keys},
      {"--shots", "", "DIR",
       "headless: folder for {shot NAME} pictures and the final shot\n"
       "exit.png / exit.txt (without it no shot is written);\n"
       "window: folder for Ctrl+F5 screenshots (default: .)",
       &R::shots},
      {"--record", "", "FILE.png",
       "write the run as an animated PNG in the PC's own time (it\n"
       "shows what the screen showed: after a valid login, the\n"
       "secret picture)",
       &R::record},
      {"--force", "", "",
       "let --record replace an existing file (never a file the run\n"
       "reads: the picture, the login file, the key script)",
       &R::force},
      {"--layout", "", "typed|positional",
       "window: the character your layout types, typed on the\n"
       "viewer's German layout (default), or keys by their place\n"
       "on the keyboard (the German layout's keys by position)",
       &R::layout},
      {"--time", "", "HH:MM:SS", "the CMOS clock's time at boot (default: the host's local time)",
       &R::time},
      {"--heap", "", "BYTES",
       "the program's heap, " + std::to_string(pc::layout::kHeapMinBytes) + " to " +
           std::to_string(pc::layout::kHeapMaxBytes) + " (default " +
           std::to_string(pc::layout::kHeapMaxBytes) + ")",
       &R::heap},
      {"--no-inflate-service", "", "", "boot without the resident inflate service",
       &R::no_inflate_service},
      {"--fullscreen", "", "", "window: start in fullscreen (Alt+Enter toggles)", &R::fullscreen},
      {"--login", "", "FILE",
       "the viewer accepts the user name and password of the login\n"
       "file FILE (made by tovrek-digest --output FILE). Without it\n"
       "the login built in is in force: the build settings\n"
       "TOVREK_USER_DIGEST and TOVREK_PASS_DIGEST, whose defaults\n"
       "accept the demo (demo / tovrek)",
       &R::login},
      {"--help", "-h", "", "this text", &R::help},
      {"--version", "", "", "the version of tovrek", &R::version},
  };
  return table;
}

const Option* option_named(std::string_view name) {
  for (const Option& option : option_table()) {
    // Names must match in full; there are no abbreviations. The test for an empty alias keeps an
    // empty name from matching the rows without one.
    if (name == option.name || (!option.alias.empty() && name == option.alias)) return &option;
  }
  return nullptr;
}

// The table's lines of --help: the name and its value, then the help from
// column 20, on the next line when the two do not leave room.
std::string options_help() {
  constexpr size_t kHelpColumn = 20;
  const std::string indent(kHelpColumn, ' ');
  const std::string new_line = "\n" + indent;
  std::string text;
  for (const Option& option : option_table()) {
    std::string line = "  ";
    line += option.name;
    if (!option.value.empty()) line.append(" ").append(option.value);
    // "  --keys SCRIPT" is 15 columns wide and is padded to 20; "  --no-inflate-service" is 22, so
    // its help starts on the next line. A line of exactly 20 moves down as well, because no space
    // would be left before the help.
    if (line.size() < kHelpColumn) {
      line.append(kHelpColumn - line.size(), ' ');
    } else {
      line += new_line;
    }
    for (char c : option.help) {
      if (c == '\n') {
        line += new_line;
      } else {
        line += c;
      }
    }
    text.append(line).append("\n");
  }
  return text;
}

RawOptions split_options(const std::vector<std::string>& args) {
  RawOptions raw;
  // Holds table rows rather than the names typed, so "-h --help" counts as the same option given
  // twice.
  std::set<const Option*> given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {  // what follows is no option, even when it starts with '-'
      raw.plain.insert(raw.plain.end(), args.begin() + std::ptrdiff_t(i) + 1, args.end());
      break;
    }
    // An empty argument and a lone "-" are plain arguments too, and so are taken as the picture.
    if (arg.empty() || arg[0] != '-' || arg == "-") {
      raw.plain.push_back(arg);
      continue;
    }
    // Without a '=' find gives npos and the name is the whole argument, so no inline value is set.
    // Just the first '=' splits: "--image=a=b.png" gives the value "a=b.png".
    std::string name = arg.substr(0, arg.find('='));
    std::optional<std::string> inline_value;
    if (name.size() < arg.size()) inline_value = arg.substr(name.size() + 1);
    const Option* option = option_named(name);
    if (!option) {
      throw UsageError("unknown option '" + keymap::quoted(arg) + "' (see tovrek --help)");
    }
    if (!given.insert(option).second) {
      throw UsageError(std::string(option->name) + " is given more than once");
    }
    if (auto* flag = std::get_if<bool RawOptions::*>(&option->field)) {
      if (inline_value) throw UsageError(name + " takes no value");
      raw.*(*flag) = true;
      continue;
    }
    if (!inline_value && i + 1 >= args.size()) throw UsageError(name + " needs a value");
    // The next argument is taken whatever it looks like, so "--keys --force" makes "--force" the
    // script. ++i steps over it, so it is not read again as an option.
    raw.*std::get<std::optional<std::string> RawOptions::*>(option->field) =
        inline_value ? *inline_value : args[++i];
  }
  return raw;
}
// Refuses options that the front would not use. It reads the raw options because boot.layout has a
// default and no longer shows whether --layout was given, and it needs the final front, named or
// guessed.
void check_front_options(const RawOptions& raw, FrontKind front) {
  if (front != FrontKind::Headless && raw.keys) {
    throw UsageError("--keys works only with --front headless");
  }
  if (front == FrontKind::Terminal && raw.shots) {
    throw UsageError("--shots works only with the headless and the window front");
  }
  if (front != FrontKind::Window && raw.fullscreen) {
    throw UsageError("--fullscreen works only with the window front");
  }
  if (front != FrontKind::Window && raw.layout) {
    throw UsageError("--layout works only with the window front");
  }
}

// The picture: `--image FILE` or the one plain argument.
std::optional<std::string> picture(const RawOptions& raw) {
  // Two plain arguments are refused before --image is considered; with neither form given the
  // result is empty and a drive folder is used instead.
  if (raw.plain.size() > 1)
    throw UsageError("more than one picture given: '" + keymap::quoted(raw.plain[1]) + "'");
  if (raw.plain.empty()) return raw.image;
  if (raw.image)
    throw UsageError("the picture is given twice: --image and '" + keymap::quoted(raw.plain[0]) +
                     "'");
  return raw.plain[0];
}

}  // namespace

// A variable that is set but empty counts as not set. The result serves to guess a front when
// --front is absent and to decide whether the terminal may stand in for the window.
HostEnvironment current_environment() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  return {set("DISPLAY") || set("WAYLAND_DISPLAY"), isatty(STDIN_FILENO) == 1};
}

// A display wins over a terminal. With neither, headless is not assumed: the user must ask for it.
FrontKind choose_front(const HostEnvironment& host) {
  if (kHaveWindow && host.display) return FrontKind::Window;
  if (host.stdin_is_terminal) return FrontKind::Terminal;
  throw UsageError("no display or terminal to show the viewer on: use --front headless");
}

CommandLine parse_command_line(const std::vector<std::string>& args, const HostEnvironment& host) {
  RawOptions raw = split_options(args);
  CommandLine line;
  // Returns before values are checked or files touched, and line.boot keeps its defaults. The
  // split above has already run, so an unknown or repeated option is still an error beside --help.
  if (raw.help || raw.version) {
    line.help = raw.help;
    line.version = raw.version;
    return line;
  }
  // What the command line says by itself comes before what the host offers.
  std::optional<std::string> image = picture(raw);
  if (image && raw.drive_a) throw UsageError("a picture and --drive-a exclude each other");
  if (raw.force && !raw.record) throw UsageError("--force works only with --record");
  BootOptions& boot = line.boot;
  if (raw.time) boot.cmos_seconds_of_day = seconds_of_day(*raw.time);
  if (raw.heap) boot.heap_bytes = heap_bytes(*raw.heap);
  if (raw.layout) boot.layout = key_layout(*raw.layout);
  boot.inflate_service = !raw.no_inflate_service;
  boot.fullscreen = raw.fullscreen;
  boot.front = raw.front ? front_kind(*raw.front) : choose_front(host);
  // True only for a guessed window with a terminal at hand. With "--front window" it stays false,
  // and a window that cannot open ends in a BootError instead.
  boot.terminal_fallback =
      !raw.front && boot.front == FrontKind::Window && host.stdin_is_terminal;
  // Before a key script is read: standard input may be the terminal to show on.
  check_front_options(raw, boot.front);
  if (raw.keys) {
    try {
      boot.keys = key_script(*raw.keys, boot.inputs);
    } catch (const front::KeyScriptError& error) {
      throw UsageError(error.what());
    }
  }
  if (image) {
    // Either image or drive_a is set, not both; boot_and_run and picture_on_host look at image
    // first.
    boot.image = *image;
    if (auto picture_file = check_image_file(*boot.image)) boot.inputs.push_back(*picture_file);
  } else {
    boot.drive_a = raw.drive_a ? std::filesystem::path(*raw.drive_a) : demo_drive();
    check_drive_folder(boot.drive_a);
    // Needs boot.drive_a, set just above, to find the picture on the drive. A folder without that
    // picture is accepted here and simply adds no input.
    auto shown = front::file_id(picture_on_host(boot).path, true);
    if (shown) boot.inputs.push_back(*shown);
  }
  if (raw.login) {
    try {
      boot.login = login::read_login_file(*raw.login);
    } catch (const login::LoginFileError& error) {
      throw UsageError(error.what());
    }
    // The login file joins the inputs before the recording is checked, so --record cannot replace
    // it.
    if (auto login_file = front::file_id(*raw.login, true)) boot.inputs.push_back(*login_file);
  }
  if (raw.record) {
    boot.record = *raw.record;
    boot.force = raw.force;
    // Must stay after the key script, picture and login steps, which fill boot.inputs, and after
    // boot.force is set, since it reads both.
    check_record_file(*boot.record, boot);
  }
  // The one thing the command line makes, once all of it is accepted.
  if (raw.shots) {
    boot.shots = *raw.shots;
    make_shot_folder(*boot.shots);
  }
  return line;
}

std::string usage_text() {
  return "Usage: tovrek [OPTIONS] [--] [PICTURE.png]\n"
         "Runs the Tovrek PNG Image Viewer in its own small PC.\n"
         "Options take their value as --option VALUE or --option=VALUE.\n"
         "\n"
         "  PICTURE.png       the same as --image PICTURE.png\n" +
         options_help() +
         "\n"
         "Key scripts: characters are typed on the German layout, a newline is Enter,\n"
         "{{ types '{'. {NAME} presses and releases a key: " +
         front::key_names() +
         ".\n"
         "{raw 2A 1E AA} sends set-1 bytes, {wait MS} lets MS milliseconds pass,\n"
         "{shot NAME} writes DIR/NAME.png (and DIR/NAME.txt in text mode).\n"
         "\n"
         "The window keeps three key combinations, which the viewer never sees:\n"
         "Alt+Enter toggles fullscreen; Ctrl+F5 writes the whole screen as a new\n"
         "tovrek-N.png (in --shots DIR, else the current folder) and names it on stderr;\n"
         "Ctrl+F9 ends the run at once (exit status 0).\n"
         "\n" +
         exit_status_text();
}

// Lists names and aliases in table order, each alias right after its option's main name.
std::vector<std::string> option_names() {
  std::vector<std::string> names;
  for (const Option& option : option_table()) {
    names.emplace_back(option.name);
    if (!option.alias.empty()) names.emplace_back(option.alias);
  }
  return names;
}

std::string version_text() { return std::string("tovrek ") + TOVREK_VERSION + "\n"; }

}  // namespace app

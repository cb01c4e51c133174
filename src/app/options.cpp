#include "app/options.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include "keymap/quote.h"
#include "pc/drive.h"
#include "pc/wiping.h"

namespace app {

namespace {

#ifdef TOVREK_HAVE_WINDOW
constexpr bool kHaveWindow = true;
#else
constexpr bool kHaveWindow = false;
#endif
#ifdef TOVREK_HAVE_TERMINAL
constexpr bool kHaveTerminal = true;
#else
constexpr bool kHaveTerminal = false;
#endif

// Greedy word wrap to lines of at most `width` columns, each ended by a newline.
std::string wrapped(std::string_view text, size_t width) {
  std::string out;
  size_t line_start = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = std::min(text.find(' ', at), text.size());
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
  for (const status::Meaning& meaning : status::kMeanings) {
    text += "; " + std::to_string(meaning.status) + " " + std::string(meaning.text);
  }
  constexpr size_t kHelpWidth = 76;
  return wrapped(text + ".", kHelpWidth);
}

std::optional<long> whole_number(const std::string& text) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int seconds_of_day(const std::string& text) {
  auto field = [&](size_t at, int limit) -> std::optional<int> {
    char tens = text[at], ones = text[at + 1];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return std::nullopt;
    int value = (tens - '0') * 10 + (ones - '0');
    return value <= limit ? std::optional<int>(value) : std::nullopt;
  };
  bool shaped = text.size() == 8 && text[2] == ':' && text[5] == ':';
  auto hours = shaped ? field(0, 23) : std::nullopt;
  auto minutes = shaped ? field(3, 59) : std::nullopt;
  auto seconds = shaped ? field(6, 59) : std::nullopt;
  if (!hours || !minutes || !seconds) {
    throw UsageError("--time needs HH:MM:SS (00:00:00 to 23:59:59), got '" + keymap::quoted(text) + "'");
  }
  return *hours * 3600 + *minutes * 60 + *seconds;
}

uint32_t heap_bytes(const std::string& text) {
  auto bytes = whole_number(text);
  if (!bytes || *bytes < long(pc::layout::kHeapMinBytes) ||
      *bytes > long(pc::layout::kHeapMaxBytes)) {
    throw UsageError("--heap needs a number of bytes from " +
                     std::to_string(pc::layout::kHeapMinBytes) + " to " +
                     std::to_string(pc::layout::kHeapMaxBytes) + ", got '" + keymap::quoted(text) + "'");
  }
  return uint32_t(*bytes);
}

FrontKind front_kind(const std::string& text) {
  if (text == "window") return FrontKind::Window;
  if (text == "terminal") return FrontKind::Terminal;
  if (text == "headless") return FrontKind::Headless;
  throw UsageError("--front needs window, terminal or headless, got '" + keymap::quoted(text) + "'");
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
    text.resize(used + kReadBytes);
    const ssize_t n = read(fd, text.data() + used, kReadBytes);
    if (n < 0 && errno == EINTR) {
      text.resize(used);
      continue;
    }
    text.resize(used + size_t(std::max<ssize_t>(n, 0)));
    if (n <= 0) return n == 0;
  }
}

// A key script from a file or, for "-", standard input. It may hold a
// password: it is read straight into a buffer that is wiped wherever it is
// freed, not through stream buffers. The file must be a regular one (a named
// pipe is refused, not waited on).
front::KeyScript read_key_script(const std::string& source) {
  pc::WipingText text;
  if (source == "-") {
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
    if (!read_rest(file.fd(), text)) throw UsageError("cannot read the key script file " + keymap::quoted(source));
  }
  return front::parse_key_script({text.data(), text.size()});
}

// SCRIPT as it stands, @FILE from a regular file, @- from standard input.
front::KeyScript key_script(const std::string& value) {
  if (value.empty() || value[0] != '@') return front::parse_key_script(value);
  return read_key_script(value.substr(1));
}

void check_drive_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator listing(folder, error);
  if (error) {
    throw UsageError("cannot read the drive A: folder " + keymap::quoted(folder.string()) + ": " + error.message());
  }
}

void check_image_file(const std::filesystem::path& image) {
  try {
    pc::open_regular_file(image);
  } catch (const std::runtime_error& error) {
    throw UsageError(error.what());
  }
}

void check_record_file(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  if (file.filename().empty() || !std::filesystem::is_directory(folder) ||
      access(folder.c_str(), W_OK) != 0) {
    throw UsageError("cannot write the recording " + keymap::quoted(file.string()));
  }
}

void make_shot_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder) || access(folder.c_str(), W_OK) != 0) {
    throw UsageError("cannot write shots to " + keymap::quoted(folder.string()));
  }
}

// The options as they come, before their values are checked together.
struct RawOptions {
  std::optional<std::string> front, drive_a, image, keys, shots, time, heap, layout, record,
      login;
  bool no_inflate_service = false, fullscreen = false, help = false, version = false;
  std::vector<std::string> plain;  // arguments that are no option: the picture
};

RawOptions split_options(const std::vector<std::string>& args) {
  RawOptions raw;
  const std::pair<const char*, std::optional<std::string> RawOptions::*> valued[] = {
      {"--front", &RawOptions::front},   {"--drive-a", &RawOptions::drive_a},
      {"--image", &RawOptions::image},   {"--keys", &RawOptions::keys},
      {"--shots", &RawOptions::shots},   {"--time", &RawOptions::time},
      {"--heap", &RawOptions::heap},     {"--layout", &RawOptions::layout},
      {"--record", &RawOptions::record}, {"--login", &RawOptions::login},
  };
  const std::pair<const char*, bool RawOptions::*> flags[] = {
      {"--no-inflate-service", &RawOptions::no_inflate_service},
      {"--fullscreen", &RawOptions::fullscreen},
      {"--help", &RawOptions::help},
      {"-h", &RawOptions::help},
      {"--version", &RawOptions::version},
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {  // what follows is no option, even when it starts with '-'
      raw.plain.insert(raw.plain.end(), args.begin() + std::ptrdiff_t(i) + 1, args.end());
      break;
    }
    if (arg.empty() || arg[0] != '-' || arg == "-") {
      raw.plain.push_back(arg);
      continue;
    }
    std::string name = arg.substr(0, arg.find('='));
    std::optional<std::string> inline_value;
    if (name.size() < arg.size()) inline_value = arg.substr(name.size() + 1);
    bool known = false;
    for (auto [option, field] : valued) {
      if (name != option) continue;
      known = true;
      if (!inline_value && i + 1 >= args.size()) throw UsageError(name + " needs a value");
      raw.*field = inline_value ? *inline_value : args[++i];
    }
    for (auto [option, field] : flags) {
      if (name != option) continue;
      known = true;
      if (inline_value) throw UsageError(name + " takes no value");
      raw.*field = true;
    }
    if (!known) throw UsageError("unknown option '" + keymap::quoted(arg) + "' (see tovrek --help)");
  }
  return raw;
}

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
  if (raw.plain.size() > 1) throw UsageError("more than one picture given: '" + keymap::quoted(raw.plain[1]) + "'");
  if (raw.plain.empty()) return raw.image;
  if (raw.image) throw UsageError("the picture is given twice: --image and '" + keymap::quoted(raw.plain[0]) + "'");
  return raw.plain[0];
}

}  // namespace

HostEnvironment current_environment() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  return {set("DISPLAY") || set("WAYLAND_DISPLAY"), isatty(STDIN_FILENO) == 1};
}

FrontKind choose_front(const HostEnvironment& host) {
  if (kHaveWindow && host.display) return FrontKind::Window;
  if (kHaveTerminal && host.stdin_is_terminal) return FrontKind::Terminal;
  throw UsageError("no display or terminal to show the viewer on: use --front headless");
}

CommandLine parse_command_line(const std::vector<std::string>& args, const HostEnvironment& host) {
  RawOptions raw = split_options(args);
  CommandLine line;
  if (raw.help || raw.version) {
    line.help = raw.help;
    line.version = raw.version;
    return line;
  }
  BootOptions& boot = line.boot;
  boot.front = raw.front ? front_kind(*raw.front) : choose_front(host);
  boot.terminal_fallback =
      !raw.front && boot.front == FrontKind::Window && kHaveTerminal && host.stdin_is_terminal;
  check_front_options(raw, boot.front);
  if (raw.time) boot.cmos_seconds_of_day = seconds_of_day(*raw.time);
  if (raw.heap) boot.heap_bytes = heap_bytes(*raw.heap);
  boot.inflate_service = !raw.no_inflate_service;
  boot.fullscreen = raw.fullscreen;
  if (raw.layout) boot.layout = key_layout(*raw.layout);
  if (raw.keys) {
    try {
      boot.keys = key_script(*raw.keys);
    } catch (const front::KeyScriptError& error) {
      throw UsageError(error.what());
    }
  }
  std::optional<std::string> image = picture(raw);
  if (image && raw.drive_a) throw UsageError("a picture and --drive-a exclude each other");
  if (image) {
    boot.image = *image;
    check_image_file(*boot.image);
  } else {
    boot.drive_a = raw.drive_a ? std::filesystem::path(*raw.drive_a) : demo_drive();
    check_drive_folder(boot.drive_a);
  }
  if (raw.login) {
    try {
      boot.login = login::read_login_file(*raw.login);
    } catch (const login::LoginFileError& error) {
      throw UsageError(error.what());
    }
  }
  if (raw.shots) {
    boot.shots = *raw.shots;
    make_shot_folder(*boot.shots);
  }
  if (raw.record) {
    boot.record = *raw.record;
    check_record_file(*boot.record);
  }
  return line;
}

std::string usage_text() {
  return "Usage: tovrek [OPTIONS] [--] [PICTURE.png]\n"
         "Runs the Tovrek PNG Image Viewer in its own small PC.\n"
         "Options take their value as --option VALUE or --option=VALUE.\n"
         "\n"
         "  PICTURE.png       the same as --image PICTURE.png\n"
         "  --front window|terminal|headless\n"
         "                    where the viewer shows (default: a window when a display is\n"
         "                    there, else this terminal; a window that cannot open falls\n"
         "                    back to this terminal)\n"
         "  --drive-a DIR     host folder used as drive A: (default: the bundled demo drive)\n"
         "  --image FILE      a drive A: holding only FILE as a:\\kwem\\flag_M7c.png\n"
         "  --keys SCRIPT     headless: the keys to type; @FILE reads the script from FILE,\n"
         "                    @- from standard input. A script on the command line is\n"
         "                    seen by every local user: put a password in @FILE or @-\n"
         "  --shots DIR       headless: folder for {shot NAME} pictures and the final shot\n"
         "                    exit.png / exit.txt (without it no shot is written);\n"
         "                    window: folder for Ctrl+F5 screenshots (default: .)\n"
         "  --record FILE.png write the run as an animated PNG in the PC's own time (it\n"
         "                    shows what the screen showed: after a valid login, the\n"
         "                    secret picture)\n"
         "  --layout typed|positional\n"
         "                    window: the character your layout types, typed on the\n"
         "                    viewer's German layout (default), or keys by their place\n"
         "                    on the keyboard (the German layout's keys by position)\n"
         "  --time HH:MM:SS   the CMOS clock's time at boot (default: the host's local time)\n"
         "  --heap BYTES      the program's heap, " +
         std::to_string(pc::layout::kHeapMinBytes) + " to " +
         std::to_string(pc::layout::kHeapMaxBytes) + " (default " +
         std::to_string(pc::layout::kHeapMaxBytes) +
         ")\n"
         "  --no-inflate-service\n"
         "                    boot without the resident inflate service\n"
         "  --fullscreen      window: start in fullscreen (Alt+Enter toggles)\n"
         "  --login FILE      the viewer accepts the user name and password of the login\n"
         "                    file FILE (made by tovrek-digest --output FILE). Without it\n"
         "                    the login built in is in force: the build settings\n"
         "                    TOVREK_USER_DIGEST and TOVREK_PASS_DIGEST, whose defaults\n"
         "                    accept the demo (demo / tovrek)\n"
         "  --help            this text\n"
         "  --version         the version of tovrek\n"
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

std::string version_text() { return std::string("tovrek ") + TOVREK_VERSION + "\n"; }

}  // namespace app
